import QtQuick
import Vexilon.Settings

// The logo and six lines about the application; the first names the platform it runs on.
FullScreenPanel {
    id: panel
    objectName: "aboutPanel"
    title: "关于Vexilon"
    readonly property alias controller: ctl
    readonly property string _osString: ctl._osString
    onBackPressed: ctl.back()

    AboutPanelControl { id: ctl }
    Component.onCompleted: ctl.init()

    Column {
        y: 60 * panel.scaleUI
        width: parent.width
        spacing: 18 * panel.scaleUI
        Image {
            objectName: "logo96"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160 * panel.scaleUI
            height: width
            sourceSize: Qt.size(width, height)
            source: "images/logo96.svg"
        }
        Repeater {
            objectName: "aboutLines"
            model: [
                "Vexilon 手机直播" + ctl._osString,
                "版本 " + ctl.version,
                "随时随地，直播您的精彩",
                "直播、聊天、管理您的视频，一个应用全搞定",
                "观众用浏览器打开您的房间地址即可观看",
                "Copyright © 2026 Vexilon"
            ]
            delegate: Text {
                required property string modelData
                required property int index
                objectName: "aboutLine" + index
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: modelData
                color: index === 0 ? "#0b2447" : "#4a5b70"
                font.bold: index === 0
                font.pixelSize: Math.max(1, (index === 0 ? 34 : 24) * panel.scaleUI)
            }
        }
    }
}
