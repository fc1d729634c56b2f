import QtQuick
import Vexilon.Core
import Vexilon.Controls
import Vexilon.Signin

// Registers through the session client, shows the new user ID, and leads back to login.
Item {
    id: root
    objectName: "RegConnectView"
    focus: true
    // The view stack that shows this screen (set by it).
    property Item stackView: null

    readonly property real _scaleUI: width / BenchParam.BENCH_WIDTH
    readonly property bool _btVisible: controller.btVisible
    readonly property bool _bSuccess: controller.bSuccess
    readonly property alias _notifyLabel: notifyLabel

    RegConnectController { id: controller }
    OneFrameLater { item: root; onReady: controller.start() }

    function backToLogin(withNewUser) {
        controller.leave()
        root.stackView.show(Qt.resolvedUrl("LoginView.qml"), { fromRegistration: withNewUser })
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
            text: "去登录"
            onPressed: root.backToLogin(controller.bSuccess)
        }
        SkinButton {
            id: btBack
            objectName: "btBack"
            scaleUI: root._scaleUI
            width: 240 * root._scaleUI
            font.pixelSize: Math.max(1, BenchParam.buttonFontSize(root._scaleUI))
            text: "返回"
            onPressed: root.backToLogin(false)
        }
    }
}
