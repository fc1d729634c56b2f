import QtQuick

// The scrub bar's time tip: a shadowed box with one line of text, at least 40 × 24 units.
Item {
    id: tip
    property real scaleUI: 1
    property alias text: label.text
    width: Math.max(40 * scaleUI, label.implicitWidth + 16 * scaleUI)
    height: Math.max(24 * scaleUI, label.implicitHeight + 6 * scaleUI)

    Rectangle {
        x: 2 * tip.scaleUI
        y: 2 * tip.scaleUI
        width: parent.width
        height: parent.height
        radius: 4 * tip.scaleUI
        color: "#000000"
        opacity: 0.35
    }
    Rectangle {
        anchors.fill: parent
        radius: 4 * tip.scaleUI
        color: "#fdfdfd"
        border.color: "#9aa4b1"
        border.width: 1
    }
    Text {
        id: label
        objectName: "tipText"
        anchors.centerIn: parent
        color: "#1f2d3d"
        font.pixelSize: Math.max(1, 18 * tip.scaleUI)
    }
}
