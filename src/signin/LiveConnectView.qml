import QtQuick
import Vexilon.Core
import Vexilon.Controls
import Vexilon.Signin

// Signs in to the user's own room and waits: success moves on to the broadcast screen; a
// refusal or a lost connection is shown in words with the way back to the login screen.
Item {
    id: root
    objectName: "LiveConnectView"
    focus: true
    // The view stack that shows this screen (set by it).
    property Item stackView: null

    readonly property real _scaleUI: width / BenchParam.BENCH_WIDTH
    readonly property bool _btVisible: controller.btVisible
    readonly property string _chatAppUrl: controller.chatAppUrl
    readonly property alias _notifyLabel: notifyLabel

    LiveConnectController {
        id: controller
        onSignedIn: root.stackView.show(ScreenRoutes.broadcastScreen())
    }
    OneFrameLater { item: root; onReady: controller.start() }

    function backToLogin() {
        controller.leave()
        root.stackView.show(Qt.resolvedUrl("LoginView.qml"), { fromRegistration: false })
    }

    SigninBackdrop { scaleUI: root._scaleUI; titleY: 80; logoY: 210; logoSize: 200 }

    SigninNotice {
        id: notifyLabel
        objectName: "_notifyLabel"
        scaleUI: root._scaleUI
        x: 40 * root._scaleUI
        y: 560 * root._scaleUI
        width: 560 * root._scaleUI
        height: 100 * root._scaleUI
        text: controller.notifyText
    }
    BusySpinner {
        id: bufferStatus
        objectName: "buffer_status"
        visible: root._btVisible
        running: visible
        width: 96 * root._scaleUI
        height: width
        x: (root.width - width) / 2
        y: 670 * root._scaleUI
    }
    Row {
        y: 790 * root._scaleUI
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 40 * root._scaleUI
        SkinButton {
            id: btRelogin
            objectName: "btRelogin"
            visible: !root._btVisible
            scaleUI: root._scaleUI
            accent: true
            width: 240 * root._scaleUI
            font.pixelSize: Math.max(1, BenchParam.buttonFontSize(root._scaleUI))
            text: "重新登录"
            onPressed: root.backToLogin()
        }
        SkinButton {
            id: btBack
            objectName: "btBack"
            scaleUI: root._scaleUI
            width: 240 * root._scaleUI
            font.pixelSize: Math.max(1, BenchParam.buttonFontSize(root._scaleUI))
            text: "返回"
            onPressed: root.backToLogin()
        }
    }
}
