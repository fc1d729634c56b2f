import QtQuick
import QtQuick.Window
import Vexilon.Catalogue

// A row of the video square: its label and, at the right end, the arrow picture chosen by
// screen density. Acts when pressed down.
Rectangle {
    id: row
    property real scaleUI: 1
    property string label
    signal chosen()

    height: 84 * scaleUI
    color: area.pressed ? "#dbe6f3" : "#ffffff"

    Text {
        objectName: "rowLabel"
        x: 28 * row.scaleUI
        width: arrow.x - x - 12 * row.scaleUI
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        elide: Text.ElideRight
        font.pixelSize: Math.max(1, 30 * row.scaleUI)
        color: "#1f2d3d"
    }
    Image {
        id: arrow
        objectName: "arrow"
        readonly property real shown: 32 * row.scaleUI
        width: shown
        height: shown
        x: row.width - width - 24 * row.scaleUI
        anchors.verticalCenter: parent.verticalCenter
        sourceSize: Qt.size(shown * Math.max(1, Screen.devicePixelRatio), shown * Math.max(1, Screen.devicePixelRatio))
        source: "image://artwork/Vexilon/Catalogue/images/"
                + CatalogueEvents.arrowPicture(shown, Screen.devicePixelRatio) + ".png"
    }
    Rectangle {
        width: parent.width
        height: Math.max(1, row.scaleUI)
        anchors.bottom: parent.bottom
        color: "#d7e0ea"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onPressed: row.chosen()
    }
}
