import QtQuick
import QtQuick.Controls.Basic
import Vexilon.Signin

// The application's window and its view stack, which holds one screen at a time. The
// start-up screen stands until the application object calls initialised().
Window {
    id: window
    objectName: "VexilonWindow"
    title: "Vexilon"
    color: "#0b2447"

    // The screen shown once initialisation completes (the login screen unless the desktop
    // build was asked for another one), and its push argument.
    property url firstScreen: ScreenRoutes.screenUrl("login")
    property var firstScreenProperties: ({})
    readonly property alias stack: stack

    StackView {
        id: stack
        anchors.fill: parent
        focus: true
        initialItem: PreLoadPro {}
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
        replaceEnter: null
        replaceExit: null
    }

    function initialised() {
        if (firstScreen.toString() !== ScreenRoutes.screenUrl("preload").toString())
            stack.replace(null, firstScreen, firstScreenProperties, StackView.Immediate)
    }
}
