import QtQuick
import Vexilon.Core
import Vexilon.Controls
import Vexilon.Signin

// The first screen: user ID and password, remembered on request; sign in or register.
Item {
    id: root
    objectName: "LoginView"
    focus: true
    // The view stack that shows this screen (set by it).
    property Item stackView: null

    // The push argument: true when coming from a successful registration.
    property bool fromRegistration: false

    readonly property string title: "登录"
    readonly property string vER_STRING: controller.verString
    readonly property real aLERTPANEL_X_SPACE: 50
    readonly property real _scaleUI: width / BenchParam.BENCH_WIDTH
    property var openPopup: null
    property bool created: false

    readonly property alias useridInput: useridRow.input
    readonly property alias userpassInput: passRow.input
    readonly property alias rememberCheck: rememberCheck

    LoginController { id: controller }

    HardwareKeyHandler {
        id: keys
        onOpenQuitConfirmation: {
            // Loaded on first use: the start-up path does not pay for the dialog.
            if (!root.alertComponent)
                root.alertComponent = Qt.createComponent("qrc:/Vexilon/Controls/AlertPanel.qml")
            const popup = root.alertComponent.createObject(root, {
                scaleUI: root._scaleUI,
                width: root.width - 2 * root.aLERTPANEL_X_SPACE * root._scaleUI
            })
            popup.closed.connect(function() {
                if (root.openPopup === popup) root.openPopup = null
                popup.destroy()
            })
            root.openPopup = popup
            popup.open()
        }
        onClosePopup: root.dropPopup()
        onTakeFocus: root.forceActiveFocus()
        onQuitting: root.dropPopup()
    }
    property Component alertComponent: null
    function dropPopup() {
        if (!openPopup) return
        const popup = openPopup
        openPopup = null
        popup.close()
    }

    Keys.onPressed: (event) => { if (keys.keyPressed(event.key)) event.accepted = true }

    OneFrameLater { item: root; onReady: root.initialise() }
    function initialise() {
        controller.initialise(fromRegistration)
        if (!BenchParam.isIOS) keys.active = true
        created = true
    }

    function moveTo(url, properties) {
        keys.active = false
        root.stackView.show(url, properties || {})
    }
    function signIn() {
        switch (controller.signIn()) {
        case LoginController.FocusUserId: useridRow.input.forceActiveFocus(); break
        case LoginController.FocusPassword: passRow.input.forceActiveFocus(); break
        default: moveTo(Qt.resolvedUrl("LiveConnectView.qml"))
        }
    }

    SigninBackdrop { scaleUI: root._scaleUI }

    Image {
        id: frame
        x: 40 * root._scaleUI
        y: 370 * root._scaleUI
        width: 560 * root._scaleUI
        height: 420 * root._scaleUI
        source: Artwork.picture("frame", "png", root._scaleUI, Screen.devicePixelRatio)
    }

    // Why the last session ended, when the room would not take it back.
    Text {
        id: sessionNotice
        objectName: "sessionNotice"
        x: 40 * root._scaleUI
        y: 300 * root._scaleUI
        width: 560 * root._scaleUI
        height: 60 * root._scaleUI
        visible: text.length > 0
        text: controller.sessionNotice
        color: "#ffffff"
        style: Text.Outline
        styleColor: "#b71c1c"
        wrapMode: Text.Wrap
        font.pixelSize: Math.max(12, 26 * root._scaleUI)
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    SigninField {
        id: useridRow
        scaleUI: root._scaleUI
        x: 70 * root._scaleUI
        y: 410 * root._scaleUI
        caption: "用户ID"
        inputName: "useridInput"
        text: controller.userIdText
        onTextChanged: controller.userIdText = text
        inputMethodHints: Qt.ImhDigitsOnly
        placeholderText: "数字ID"
    }
    SigninField {
        id: passRow
        scaleUI: root._scaleUI
        x: 70 * root._scaleUI
        y: 500 * root._scaleUI
        caption: "密码"
        inputName: "userpassInput"
        text: controller.passwordText
        onTextChanged: controller.passwordText = text
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
    }
    ImageCheckBox {
        id: rememberCheck
        objectName: "rememberCheck"
        x: 200 * root._scaleUI
        y: 592 * root._scaleUI
        pictureSize: 40 * root._scaleUI
        _padding: 12 * root._scaleUI
        font.pixelSize: Math.max(1, BenchParam.txtFontSize(root._scaleUI))
        text: "记住用户ID和密码"
        checked: controller.remember
        onCheckedChanged: controller.remember = checked
    }
    Text {
        id: credentialNotice
        objectName: "credentialNotice"
        x: 70 * root._scaleUI
        y: 640 * root._scaleUI
        width: 500 * root._scaleUI
        height: 50 * root._scaleUI
        visible: text.length > 0
        text: controller.credentialNotice
        color: "#c62828"
        wrapMode: Text.Wrap
        font.pixelSize: Math.max(1, 20 * root._scaleUI)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    SkinButton {
        id: signInButton
        objectName: "signInButton"
        scaleUI: root._scaleUI
        accent: true
        x: 80 * root._scaleUI
        y: 696 * root._scaleUI
        width: 220 * root._scaleUI
        font.pixelSize: Math.max(1, BenchParam.buttonFontSize(root._scaleUI))
        text: "登录"
        onPressed: root.signIn()
    }
    SkinButton {
        id: registerButton
        objectName: "registerButton"
        scaleUI: root._scaleUI
        x: 340 * root._scaleUI
        y: 696 * root._scaleUI
        width: 220 * root._scaleUI
        font.pixelSize: Math.max(1, BenchParam.buttonFontSize(root._scaleUI))
        text: "注册"
        onPressed: root.moveTo(Qt.resolvedUrl("RegView.qml"))
    }
}
