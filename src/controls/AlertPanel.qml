import QtQuick
import QtQuick.Controls.Basic
import Vexilon.Controls

// The quit confirmation. The screen that opens it sets its width (the screen's width less
// twice its side margin) and centres it; the answer goes out as QuitEvent. The panel takes no
// keyboard focus, so a hardware key still reaches the screen, which closes the panel.
Popup {
    id: panel
    property real scaleUI: 1
    modal: true
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 30 * scaleUI
    anchors.centerIn: parent

    background: Rectangle {
        radius: 24 * panel.scaleUI
        color: "#ffffff"
        border.color: "#c9d7e8"
        border.width: Math.max(1, 2 * panel.scaleUI)
    }

    contentItem: Column {
        spacing: 26 * panel.scaleUI
        Text {
            objectName: "alertTitle"
            width: parent.width
            text: "注意"
            font.pixelSize: Math.max(1, 36 * panel.scaleUI)
            font.bold: true
            color: "#0b2447"
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "alertText"
            width: parent.width
            text: "确定要退出 Vexilon 吗？"
            wrapMode: Text.Wrap
            font.pixelSize: Math.max(1, 28 * panel.scaleUI)
            color: "#1f2d3d"
            horizontalAlignment: Text.AlignHCenter
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 30 * panel.scaleUI
            SkinButton {
                objectName: "confirmButton"
                scaleUI: panel.scaleUI
                accent: true
                text: "退出"
                onPressed: { QuitAnswer.send(true); panel.close() }
            }
            SkinButton {
                objectName: "cancelButton"
                scaleUI: panel.scaleUI
                text: "取消"
                onPressed: { QuitAnswer.send(false); panel.close() }
            }
        }
    }
}
