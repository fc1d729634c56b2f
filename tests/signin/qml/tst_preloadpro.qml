import QtQuick
import QtTest
import Vexilon.Signin

TestCase {
    id: testCase
    name: "PreLoadPro"
    when: windowShown
    visible: true
    width: 720
    height: 1035

    Component { id: preload; PreLoadPro {} }

    function test_layout_follows_the_screen_size_data() {
        return [
            { tag: "design", w: 640, h: 920, label: 24 },
            { tag: "small phone", w: 320, h: 480, label: 12 },
            { tag: "330 wide", w: 330, h: 500, label: 24 },
            { tag: "large", w: 720, h: 1035, label: 24 },
        ]
    }
    function test_layout_follows_the_screen_size(data) {
        backend.setEdition("iphone")
        const screen = createTemporaryObject(preload, testCase, { width: data.w, height: data.h })
        const scale = data.w / 640
        const welcome = findChild(screen, "welcomeLogo")
        tryCompare(welcome, "status", Image.Ready)
        compare(welcome.width, data.w)
        compare(welcome.height, data.h)
        const title = findChild(screen, "titlelogo")
        fuzzyCompare(title.width, 300 * 1.5 * scale, 0.01)
        fuzzyCompare(title.x, (data.w - title.width) / 2, 0.01)
        fuzzyCompare(title.y, 0.1 * data.h, 0.01)
        const logo = findChild(screen, "logo")
        fuzzyCompare(logo.width, 200 * scale, 0.01)
        fuzzyCompare(logo.y, 0.25 * data.h, 0.01)
        const label = findChild(screen, "versionLabel")
        compare(label.font.pixelSize, data.label)
        fuzzyCompare(label.y, 0.7 * data.h, 0.01)
        compare(label.width, data.w)
        compare(label.color, Qt.rgba(0, 0, 0, 1))
        compare(label.text, "Vexilon IPHONE版 Ver 1.1.0.0")
        // The application decodes these before the screen exists: the same pictures, the same
        // variants.
        compare([welcome.source, title.source, logo.source].map(String),
                Artwork.startupPictureIds(data.w).map(id => "image://artwork/" + id))
    }

    function test_the_version_line_names_the_edition_data() {
        return [ { tag: "android", edition: "android", text: "Vexilon 安卓版 Ver 1.1.0.0" },
                 { tag: "iphone", edition: "iphone", text: "Vexilon IPHONE版 Ver 1.1.0.0" } ]
    }
    function test_the_version_line_names_the_edition(data) {
        backend.setEdition(data.edition)
        const screen = createTemporaryObject(preload, testCase, { width: 640, height: 920 })
        compare(findChild(screen, "versionLabel").text, data.text)
        backend.setEdition("iphone")
    }

    function test_the_start_up_screen_stands_until_initialisation_completes() {
        const component = Qt.createComponent("qrc:/Vexilon/Signin/AppWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        const window = component.createObject(null, { width: 640, height: 920 })
        window.show()
        compare(window.currentScreen.objectName, "PreLoadPro")
        tryCompare(window, "startupScreenReady", true)
        // The view stack and the login screen load in the background; the start-up screen
        // stands until initialisation is reported, however long that takes.
        tryVerify(function() { return window.stack !== null })
        wait(100)
        compare(window.currentScreen.objectName, "PreLoadPro")
        compare(window.stack.depth, 0)
        window.initialised()
        tryVerify(function() { return window.currentScreen.objectName === "LoginView" })
        compare(window.stack.depth, 1)
        // The start-up screen is gone, not merely covered.
        verify(findChild(window.contentItem, "PreLoadPro") === null)
        window.destroy()
    }

    function test_the_start_up_pictures_are_asked_for_at_the_window_size() {
        // Sized before it is shown, the window's start-up screen picks the pictures for that
        // size at once (here the large variants), not the small ones first.
        const component = Qt.createComponent("qrc:/Vexilon/Signin/AppWindow.qml")
        const window = component.createObject(null, { width: 720, height: 1035,
                                                      firstScreen: "qrc:/Vexilon/Signin/PreLoadPro.qml" })
        const title = findChild(window.currentScreen, "titlelogo")
        verify(String(title.source).indexOf("title@2x.png") >= 0, String(title.source))
        tryCompare(window, "startupScreenReady", true)
        window.destroy()
    }
}
