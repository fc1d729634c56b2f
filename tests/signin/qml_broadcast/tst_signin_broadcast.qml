import QtQuick
import QtTest
import Vexilon.Session
import Vexilon.Signin

// The end of the sign-in road with the application's real broadcast screen.
TestCase {
    id: testCase
    name: "SigninToBroadcast"
    when: windowShown
    visible: true
    width: 640
    height: 920

    ViewStack { id: stack; anchors.fill: parent; focus: true }

    function test_sign_in_opens_the_broadcast_screen() {
        verify(backendReady, "the development back end runs")
        backend.setEdition("iphone")
        backend.useOwnServer()
        stack.show("qrc:/Vexilon/Signin/LoginView.qml")
        tryVerify(function() { return stack.currentItem && stack.currentItem.created })
        const login = stack.currentItem
        findChild(login, "useridInput").text = String(backend.demoUserId)
        findChild(login, "userpassInput").text = backend.demoPassword
        const button = findChild(login, "signInButton")
        const at = button.mapToItem(testCase, button.width / 2, button.height / 2)
        mousePress(button)
        mouseRelease(testCase, at.x, at.y)
        tryVerify(function() { return stack.currentItem && stack.currentItem.objectName === "MobileView" }, 10000)
        compare(String(stack.currentItem.Window.window !== null), "true")
        compare(ChatClass.roomStatus, "IN")
        verify(findChild(stack.currentItem, "mobileViewController") !== null)
        backend.signOut()
        stack.clear()
    }
}
