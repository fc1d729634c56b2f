import QtQuick
import Vexilon.Controls
import Vexilon.Settings

// The live room's title: filled with the current title, saved through the room server; every
// change of the room's title, whoever made it, is told in the status line.
FullScreenPanel {
    id: panel
    objectName: "channelTitlePanel"
    title: "直播标题设计"
    readonly property alias controller: ctl
    readonly property alias _titleInput: _titleInput
    readonly property alias _titleStatus: _titleStatus
    onBackPressed: ctl.back()

    ChannelTitleControl { id: ctl }

    Text {
        id: _titleStatus
        objectName: "_titleStatus"
        y: 36 * panel.scaleUI
        x: 40 * panel.scaleUI
        width: parent.width - 2 * x
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: ctl._titleStatus
        color: "#0b2447"
        font.pixelSize: Math.max(1, 28 * panel.scaleUI)
    }
    ImageTextArea {
        id: _titleInput
        objectName: "_titleInput"
        anchors.top: _titleStatus.bottom
        anchors.topMargin: 24 * panel.scaleUI
        x: 40 * panel.scaleUI
        width: parent.width - 2 * x
        height: 220 * panel.scaleUI
        padding: 14 * panel.scaleUI
        font.pixelSize: Math.max(1, 28 * panel.scaleUI)
        placeholderText: "直播标题"
        text: ctl.title
        // At most TITLE_MAX_LENGTH characters.
        onTextChanged: if (text.length > ctl.TITLE_MAX_LENGTH) text = text.substring(0, ctl.TITLE_MAX_LENGTH)
        // A tap into the input brings the hint back; the press goes on to the input.
        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => {
                ctl.inputTouched()
                mouse.accepted = false
            }
        }
    }
    Text {
        id: counter
        anchors.top: _titleInput.bottom
        anchors.topMargin: 8 * panel.scaleUI
        anchors.right: _titleInput.right
        text: _titleInput.length + "/" + ctl.TITLE_MAX_LENGTH
        color: "#6b7c90"
        font.pixelSize: Math.max(1, 22 * panel.scaleUI)
    }
    SkinButton {
        id: btModify
        objectName: "btModify"
        scaleUI: panel.scaleUI
        accent: true
        anchors.top: counter.bottom
        anchors.topMargin: 30 * panel.scaleUI
        anchors.horizontalCenter: parent.horizontalCenter
        width: 300 * panel.scaleUI
        text: "保存"
        onPressed: ctl.save(_titleInput.text)
    }
}
