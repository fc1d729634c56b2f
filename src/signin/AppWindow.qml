import QtQuick
import Vexilon.Controls
import Vexilon.Signin

// The application's window and its view stack, which holds one screen at a time. The
// start-up screen stands until the application object calls initialised(); the first screen
// is compiled in the background meanwhile. Nothing on the start-up road uses Qt Quick
// Controls or Templates: their module is loaded only by the screens that need it.
Window {
    id: window
    objectName: "VexilonWindow"
    title: "Vexilon"
    color: "#0b2447"

    // The screen shown once initialisation completes (the login screen unless the desktop
    // build was asked for another one), and its push argument.
    property url firstScreen: ScreenRoutes.screenUrl("login")
    property var firstScreenProperties: ({})
    // The view stack, and the screen on show.
    readonly property Item stack: viewStack
    readonly property Item currentScreen: viewStack.currentItem ? viewStack.currentItem : startupScreen.item

    // Sized by the window's own size rather than its content item, which follows only once the
    // window is on the screen: the pictures are asked for at their final size from the start.
    Loader {
        id: startupScreen
        width: window.width
        height: window.height
        sourceComponent: PreLoadPro {}
    }
    ViewStack {
        id: viewStack
        width: window.width
        height: window.height
        focus: true
        onScreenFailed: (reason) => window.screenFailed(reason)
    }
    signal screenFailed(string reason)

    // True once the start-up screen has its pictures: the application object starts
    // initialising from the frame that draws it.
    readonly property bool startupScreenReady: startupScreen.item !== null && startupScreen.item.ready

    // The login screen's pictures that the start-up screen does not draw itself, decoded in the
    // background while it stands, so that the login screen is drawn complete in its first frame
    // (the picture cache hands them over; the sizes match those the login screen asks for). The
    // first screen is put up once they are in.
    Item {
        id: loginPictures
        visible: false
        readonly property real scaleUI: window.width / 640
        readonly property bool ready: frame.status !== Image.Loading && checkOn.status !== Image.Loading
                                      && checkOff.status !== Image.Loading
        onReadyChanged: window.showFirstScreen()
        Image {
            id: frame
            asynchronous: true
            source: Artwork.picture("frame", "png", loginPictures.scaleUI, Screen.devicePixelRatio)
        }
        Image {
            id: checkOn
            asynchronous: true
            source: SkinArtwork.picture("Vexilon/Controls/images/check_select.png", loginPictures.scaleUI,
                                        Screen.devicePixelRatio)
        }
        Image {
            id: checkOff
            asynchronous: true
            source: SkinArtwork.picture("Vexilon/Controls/images/check_unselect.png", loginPictures.scaleUI,
                                        Screen.devicePixelRatio)
        }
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
        if (!initialisedCalled || !loginPictures.ready || !firstComponent
                || firstComponent.status === Component.Loading)
            return
        if (firstComponent.status !== Component.Ready) {
            screenFailed("cannot load the first screen: " + firstComponent.errorString())
            return
        }
        const component = firstComponent
        firstComponent = null
        viewStack.show(component, firstScreenProperties)
        startupScreen.active = false
        viewStack.forceActiveFocus()
        firstScreenShown()
    }

    // What the user should know about the remembered password (the store could not keep it),
    // over whichever screen is up: a few seconds, or until tapped.
    Rectangle {
        id: signInNotice
        objectName: "signInNotice"
        readonly property real scaleUI: window.width / 640
        visible: RememberedSignIn.notice.length > 0
        x: 40 * scaleUI
        y: 150 * scaleUI
        width: window.width - 80 * scaleUI
        height: noticeText.implicitHeight + 28 * scaleUI
        radius: 12 * scaleUI
        color: "#e6141c26"
        border.color: "#f08a24"
        border.width: Math.max(1, 2 * scaleUI)
        Text {
            id: noticeText
            anchors.centerIn: parent
            width: parent.width - 32 * signInNotice.scaleUI
            text: RememberedSignIn.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "#ffffff"
            font.pixelSize: Math.max(13, 24 * signInNotice.scaleUI)
        }
        Timer {
            running: signInNotice.visible
            interval: 6000
            onTriggered: RememberedSignIn.clearNotice()
        }
        MouseArea {
            anchors.fill: parent
            onPressed: RememberedSignIn.clearNotice()
        }
    }
}
