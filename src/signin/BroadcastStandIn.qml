import QtQuick
import Vexilon.Core
import Vexilon.Controls
import Vexilon.Session

// Shown after a successful sign-in when the application is built without the broadcast
// screen: says so, and leads back to the login screen (signing out of the room).
Item {
    id: root
    objectName: "MobileView"
    focus: true
    // The view stack that shows this screen (set by it).
    property Item stackView: null
    readonly property real _scaleUI: width / BenchParam.BENCH_WIDTH

    Rectangle { anchors.fill: parent; color: "#0b2447" }
    Text {
        x: 40 * root._scaleUI
        y: 360 * root._scaleUI
        width: 560 * root._scaleUI
        color: "white"
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Math.max(1, BenchParam.txtFontSize(root._scaleUI))
        text: "已进入房间 " + ChatClass.getMyInfo()._userid + "\n此版本没有直播界面"
    }
    SkinButton {
        objectName: "backBT"
        scaleUI: root._scaleUI
        x: (root.width - width) / 2
        y: 600 * root._scaleUI
        width: 240 * root._scaleUI
        text: "返回登录"
        onPressed: {
            ChatClass.ChatLogout()
            root.stackView.show("qrc:/Vexilon/Signin/LoginView.qml")
        }
    }
}
