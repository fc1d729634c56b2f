import QtQuick
import QtQuick.Controls
import Vexilon.Controls
import Vexilon.Settings

// The address under which viewers reach the user's live room, and the share button.
FullScreenPanel {
    id: panel
    objectName: "sharePanel"
    title: "直播共享"
    readonly property alias controller: ctl
    readonly property alias _shareInput: _shareInput
    onBackPressed: ctl.back()

    SharePanelControl { id: ctl }
    Component.onCompleted: ctl.init()

    Text {
        id: caption
        y: 40 * panel.scaleUI
        x: 40 * panel.scaleUI
        text: "您的直播房间地址"
        color: "#0b2447"
        font.pixelSize: Math.max(1, 28 * panel.scaleUI)
    }
    ImageTextArea {
        id: _shareInput
        objectName: "_shareInput"
        anchors.top: caption.bottom
        anchors.topMargin: 16 * panel.scaleUI
        x: 40 * panel.scaleUI
        width: parent.width - 2 * x
        height: 160 * panel.scaleUI
        padding: 14 * panel.scaleUI
        readOnly: true
        wrapMode: TextEdit.WrapAnywhere
        text: ctl.shareAddress
        font.pixelSize: Math.max(1, 28 * panel.scaleUI)
    }
    Text {
        id: _statusLabel
        objectName: "_statusLabel"
        anchors.top: _shareInput.bottom
        anchors.topMargin: 24 * panel.scaleUI
        x: 40 * panel.scaleUI
        width: parent.width - 2 * x
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: ctl._statusLabel
        color: "#4a5b70"
        font.pixelSize: Math.max(1, 26 * panel.scaleUI)
    }
    SkinButton {
        id: btModify
        objectName: "btModify"
        scaleUI: panel.scaleUI
        accent: true
        anchors.top: _statusLabel.bottom
        anchors.topMargin: 30 * panel.scaleUI
        anchors.horizontalCenter: parent.horizontalCenter
        width: 300 * panel.scaleUI
        text: "分享"
        onPressed: ctl.share()
    }
}
