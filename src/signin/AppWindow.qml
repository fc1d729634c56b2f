import QtQuick
import QtQuick.Templates as T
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

    T.StackView {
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

    // The first screen is compiled in the background while the start-up screen shows.
    property Component firstComponent: null
    property bool initialisedCalled: false
    signal firstScreenShown()

    Component.onCompleted: {
        if (firstScreen.toString() !== ScreenRoutes.screenUrl("preload").toString())
            firstComponent = Qt.createComponent(firstScreen, Component.Asynchronous)
    }
    Connections {
        target: window.firstComponent
        function onStatusChanged() { window.showFirstScreen() }
    }

    // Called by the application object once its initialisation has completed.
    function initialised() {
        initialisedCalled = true
        showFirstScreen()
    }
    function showFirstScreen() {
        if (!initialisedCalled || !firstComponent || firstComponent.status === Component.Loading) return
        if (firstComponent.status !== Component.Ready) {
            console.warn("the first screen could not be loaded:", firstComponent.errorString())
            return
        }
        const component = firstComponent
        firstComponent = null
        stack.replace(null, component, firstScreenProperties, T.StackView.Immediate)
        firstScreenShown()
    }
}
