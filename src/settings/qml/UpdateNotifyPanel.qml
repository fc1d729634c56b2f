import QtQuick
import QtQuick.Controls
import Vexilon.Settings
import Vexilon.Controls

// The update notice: names the version the service offers for this edition and can open its
// download address. Either answer sends UpdateEvent and closes the notice.
Popup {
    id: panel
    objectName: "updateNotifyPanel"
    property real scaleUI: 1
    readonly property string _verString: notify._verString
    readonly property string downloadUrl: notify.downloadUrl
    modal: true
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 30 * scaleUI

    UpdateNotify { id: notify }
    Component.onCompleted: notify.init()

    function accept() { if (notify.accept()) panel.close() }
    function decline() { notify.decline(); panel.close() }

    background: Rectangle {
        radius: 24 * panel.scaleUI
        color: "#ffffff"
        border.color: "#c9d7e8"
        border.width: Math.max(1, 2 * panel.scaleUI)
    }

    contentItem: Column {
        spacing: 22 * panel.scaleUI
        Text {
            objectName: "updateTitle"
            width: parent.width
            text: "注意"
            font.pixelSize: Math.max(1, 36 * panel.scaleUI)
            font.bold: true
            color: "#0b2447"
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "updateLine1"
            width: parent.width
            text: "发现新版本 " + panel._verString
            wrapMode: Text.Wrap
            font.pixelSize: Math.max(1, 28 * panel.scaleUI)
            color: "#1f2d3d"
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "updateLine2"
            width: parent.width
            text: "是否现在下载更新？"
            wrapMode: Text.Wrap
            font.pixelSize: Math.max(1, 26 * panel.scaleUI)
            color: "#1f2d3d"
            horizontalAlignment: Text.AlignHCenter
        }
        // Accepting found no browser: the address for the user to open elsewhere.
        TextEdit {
            objectName: "updateFailure"
            width: parent.width
            visible: text.length > 0
            text: notify.openFailure
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: Math.max(13, 24 * panel.scaleUI)
            color: "#c62828"
            horizontalAlignment: TextEdit.AlignHCenter
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 30 * panel.scaleUI
            // The buttons of the app's other dialog (the quit confirmation).
            SkinButton {
                objectName: "acceptButton"
                scaleUI: panel.scaleUI
                accent: true
                text: "更新"
                onPressed: panel.accept()
            }
            SkinButton {
                objectName: "declineButton"
                scaleUI: panel.scaleUI
                text: "以后再说"
                onPressed: panel.decline()
            }
        }
    }
}
