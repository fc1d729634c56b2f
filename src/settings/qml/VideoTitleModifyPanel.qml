import QtQuick
import Vexilon.Controls
import Vexilon.Settings

// Names the recording of the broadcast that has just ended, so that it can be found later.
FullScreenPanel {
    id: panel
    objectName: "videoTitleModifyPanel"
    title: "直播视频命名"
    readonly property alias controller: ctl
    readonly property alias _titleInput: _titleInput
    readonly property string _snapMsg: ctl._snapMsg
    onBackPressed: ctl.back()

    VideoTitleControl { id: ctl }
    // Handed over by the broadcast screen before the panel is shown.
    function setSnapMsg(path) { ctl.setSnapMsg(path) }

    Column {
        id: statusLines
        y: 36 * panel.scaleUI
        x: 40 * panel.scaleUI
        width: parent.width - 2 * x
        spacing: 8 * panel.scaleUI
        Text {
            objectName: "_titleStatus"
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: ctl._titleStatus
            color: "#0b2447"
            font.pixelSize: Math.max(1, 30 * panel.scaleUI)
            font.bold: true
        }
        Text {
            objectName: "_titleStatus1"
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: ctl._titleStatus1
            color: "#4a5b70"
            font.pixelSize: Math.max(1, 26 * panel.scaleUI)
        }
    }
    ImageTextArea {
        id: _titleInput
        objectName: "_titleInput"
        anchors.top: statusLines.bottom
        anchors.topMargin: 24 * panel.scaleUI
        x: 40 * panel.scaleUI
        width: parent.width - 2 * x
        height: 220 * panel.scaleUI
        padding: 14 * panel.scaleUI
        font.pixelSize: Math.max(1, 28 * panel.scaleUI)
        placeholderText: "视频标题"
        onTextChanged: if (text.length > ctl.TITLE_MAX_LENGTH) text = text.substring(0, ctl.TITLE_MAX_LENGTH)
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
