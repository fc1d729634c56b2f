import QtQuick
import QtQuick.Templates as T

// The rounded button of the screens and dialogs. It acts when pressed down: use onPressed.
// `accent` picks the orange look of the main action; the others are blue.
T.Button {
    id: control
    property real scaleUI: 1
    property bool accent: false
    implicitWidth: Math.max(200 * scaleUI, contentItem.implicitWidth + 48 * scaleUI)
    implicitHeight: 76 * scaleUI
    font.pixelSize: Math.max(1, 32 * scaleUI)
    focusPolicy: Qt.NoFocus

    contentItem: Text {
        text: control.text
        font: control.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        readonly property color base: control.accent ? "#f08a24" : "#1d5fa8"
        color: control.down ? Qt.darker(base, 1.25) : base
        border.width: Math.max(1, 2 * control.scaleUI)
        border.color: Qt.darker(base, 1.15)
    }
}
