import QtQuick
import Vexilon.Core
import Vexilon.Controls
import Vexilon.Signin

// Registration with a password alone, typed twice.
Item {
    id: root
    objectName: "RegView"
    focus: true
    // The view stack that shows this screen (set by it).
    property Item stackView: null

    readonly property real _scaleUI: width / BenchParam.BENCH_WIDTH
    readonly property string _regApp: controller.regApp
    readonly property alias userpassInput: passRow.input
    readonly property alias userrepassInput: repassRow.input
    readonly property alias _statusLabel: statusLabel

    RegController { id: controller }

    function register() {
        if (controller.submit(passRow.text, repassRow.text))
            root.stackView.show(Qt.resolvedUrl("RegConnectView.qml"))
    }

    SigninBackdrop { scaleUI: root._scaleUI }

    Image {
        x: 40 * root._scaleUI
        y: 370 * root._scaleUI
        width: 560 * root._scaleUI
        height: 420 * root._scaleUI
        source: Artwork.picture("frame", "png", root._scaleUI, Screen.devicePixelRatio)
    }
    SigninField {
        id: passRow
        scaleUI: root._scaleUI
        x: 70 * root._scaleUI
        y: 410 * root._scaleUI
        caption: "密码"
        inputName: "userpassInput"
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        onTouched: controller.inputTouched()
    }
    SigninField {
        id: repassRow
        scaleUI: root._scaleUI
        x: 70 * root._scaleUI
        y: 500 * root._scaleUI
        caption: "确认密码"
        inputName: "userrepassInput"
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        onTouched: controller.inputTouched()
    }
    Text {
        id: statusLabel
        objectName: "_statusLabel"
        x: 70 * root._scaleUI
        y: 590 * root._scaleUI
        width: 500 * root._scaleUI
        height: 90 * root._scaleUI
        text: controller.statusText
        // _fontColor: 0 for the hint, 16711680 (FF0000) for errors
        readonly property int _fontColor: controller.statusColor
        color: "#" + ("000000" + _fontColor.toString(16)).slice(-6)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Math.max(1, BenchParam.txtFontSize(root._scaleUI))
    }
    SkinButton {
        objectName: "registerButton"
        scaleUI: root._scaleUI
        accent: true
        x: 80 * root._scaleUI
        y: 696 * root._scaleUI
        width: 220 * root._scaleUI
        font.pixelSize: Math.max(1, BenchParam.buttonFontSize(root._scaleUI))
        text: "注册"
        onPressed: root.register()
    }
    SkinButton {
        id: btBack
        objectName: "btBack"
        scaleUI: root._scaleUI
        x: 340 * root._scaleUI
        y: 696 * root._scaleUI
        width: 220 * root._scaleUI
        font.pixelSize: Math.max(1, BenchParam.buttonFontSize(root._scaleUI))
        text: "返回"
        onPressed: root.stackView.show(Qt.resolvedUrl("LoginView.qml"),
                                               { fromRegistration: false })
    }
}
