import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vexilon.Session
import Vexilon.Signin

// The sign-in road against the development back end started by the test (signinbackend.h).
TestCase {
    id: testCase
    name: "SigninRoad"
    when: windowShown
    visible: true
    width: 640
    height: 920

    ViewStack {
        id: stack
        anchors.fill: parent
        focus: true
    }

    function initTestCase() { verify(backendReady, "the development back end runs") }

    function init() {
        backend.setEdition("iphone")
        backend.useOwnServer()
        backend.setServiceOff(false)
        backend.leaveDemoRoom()
        backend.signOut()
        backend.failStoreWrites(false)
        RememberedSignIn.remember = true
        RememberedSignIn.clearNotice()
        tryCompare(backend, "storeBusy", false)
        // The server has seen the last test's connections go.
        tryVerify(function() { return backend.membersInDemoRoom() === 0 }, 5000)
    }
    function cleanup() {
        stack.clear()
        backend.signOut()
    }

    function showLogin(fromRegistration) {
        stack.show("qrc:/Vexilon/Signin/LoginView.qml", { fromRegistration: !!fromRegistration })
        return waitForScreen("LoginView")
    }
    function waitForScreen(name) {
        tryVerify(function() { return stack.currentItem && stack.currentItem.objectName === name }, 10000,
                  "screen " + name)
        if (name === "LoginView") tryCompare(stack.currentItem, "created", true)
        stack.currentItem.forceActiveFocus()
        return stack.currentItem
    }
    function child(name) {
        const item = findChild(stack.currentItem, name)
        verify(item, name)
        return item
    }
    function press(name) {
        const item = child(name)
        verify(item.visible, name + " is shown")
        // A row that has just shown or hidden a button lays it out at its next polish.
        if (item.parent) waitForItemPolished(item.parent)
        // The action runs on the press; the screen may be gone by the release.
        const at = item.mapToItem(testCase, item.width / 2, item.height / 2)
        mousePress(item)
        mouseRelease(testCase, at.x, at.y)
    }
    function pressInPopup(popup, name) {
        const item = findChild(popup.contentItem, name)
        verify(item, name)
        const at = item.mapToItem(testCase, item.width / 2, item.height / 2)
        mousePress(item)
        mouseRelease(testCase, at.x, at.y)
    }
    function rememberDemo() {
        backend.remember(String(backend.demoUserId), backend.demoPassword)
        tryCompare(backend, "storeBusy", false)
    }
    function signInAs(id, password) {
        showLogin()
        child("useridInput").text = id
        child("userpassInput").text = password
        press("signInButton")
        return waitForScreen("LiveConnectView")
    }

    function test_empty_inputs_take_the_focus_first_the_id() {
        backend.forget()
        tryCompare(backend, "storeBusy", false)
        showLogin()
        child("useridInput").text = ""
        child("userpassInput").text = ""
        press("signInButton")
        verify(child("useridInput").activeFocus)
        compare(stack.currentItem.objectName, "LoginView")
        child("useridInput").text = "800"
        press("signInButton")
        verify(child("userpassInput").activeFocus)
        compare(stack.currentItem.objectName, "LoginView")
        // A text that is no number signs in as user 0.
        child("useridInput").text = "abc"
        child("userpassInput").text = "x"
        child("rememberCheck").checked = false
        press("signInButton")
        waitForScreen("LiveConnectView")
        compare(ChatClass.getMyInfo()._userid, 0)
    }

    function test_sign_in_reaches_the_broadcast_screen_and_is_remembered() {
        backend.forget()
        tryCompare(backend, "storeBusy", false)
        const login = showLogin()
        verify(child("rememberCheck").checked)
        signInAs(String(backend.demoUserId), backend.demoPassword)
        verify(child("buffer_status").visible)
        waitForScreen("MobileView")
        compare(ChatClass.roomStatus, "IN")
        compare(ChatClass.getMyInfo()._userid, backend.demoUserId)
        compare(backend.storedUser(), String(backend.demoUserId))
        backend.readStoredPassword()
        tryCompare(backend, "storedPassword", backend.demoPassword)

        // Coming back, the remembered values are filled in.
        backend.signOut()
        showLogin()
        compare(child("useridInput").text, String(backend.demoUserId))
        tryCompare(child("userpassInput"), "text", backend.demoPassword)
    }

    function test_remember_box_clear_forgets_the_password_and_stays_clear() {
        rememberDemo()
        showLogin()
        tryCompare(child("userpassInput"), "text", backend.demoPassword)
        child("rememberCheck").checked = false
        child("useridInput").text = "12345"
        child("userpassInput").text = "other"
        press("signInButton")
        waitForScreen("LiveConnectView")
        // The ID may stay; the password is gone from the store.
        compare(backend.storedUser(), String(backend.demoUserId))
        tryCompare(backend, "storeBusy", false)
        backend.readStoredPassword()
        wait(300)
        compare(backend.storedPassword, "")
        // The choice holds for the next screen and, in the local settings store, the next run:
        // the box is clear, nothing is filled in.
        compare(backend.storedRemember(), "false")
        press("btBack")
        waitForScreen("LoginView")
        compare(child("rememberCheck").checked, false)
        compare(child("useridInput").text, "")
        compare(child("userpassInput").text, "")
    }

    function test_the_password_is_kept_only_once_the_room_accepts_it() {
        backend.forget()
        tryCompare(backend, "storeBusy", false)
        signInAs(String(backend.demoUserId), "mistyped")
        tryCompare(child("_notifyLabel"), "text", "用户ID或密码错误,请重新输入", 10000)
        compare(backend.storedUser(), "")
        backend.readStoredPassword()
        wait(300)
        compare(backend.storedPassword, "")
        press("btRelogin")
        waitForScreen("LoginView")
        compare(child("useridInput").text, "")
        compare(child("userpassInput").text, "")
    }

    // The store's dialog declined or its write failed: the window says so, and the password
    // remembered before stays.
    function test_a_password_the_store_does_not_keep_is_said() {
        rememberDemo()
        backend.failStoreWrites(true)
        signInAs(String(backend.demoUserId), backend.demoPassword)
        waitForScreen("MobileView")
        tryCompare(RememberedSignIn, "notice", "密码没有存入密码保管服务,下次登录请重新输入密码", 5000)
        backend.failStoreWrites(false)
        backend.readStoredPassword()
        tryCompare(backend, "storedPassword", backend.demoPassword)
    }

    function test_refusals_are_shown_and_keep_the_user_on_the_screen_data() {
        return [
            { tag: "wrong password", setup: "", password: "wrong", text: "用户ID或密码错误,请重新输入" },
            { tag: "max", setup: "other", text: "房间人满,稍后登录" },
            { tag: "exist", setup: "self", text: "此用户已在房间" },
            { tag: "serviceoff", setup: "off", text: "房间服务没有启动" },
        ]
    }
    function test_refusals_are_shown_and_keep_the_user_on_the_screen(data) {
        rememberDemo()
        if (data.setup === "other" || data.setup === "self") {
            backend.occupyDemoRoom(data.setup === "self")
            tryCompare(backend, "occupied", true, 5000)
        } else if (data.setup === "off") {
            backend.setServiceOff(true)
        }
        const screen = signInAs(String(backend.demoUserId), data.password || backend.demoPassword)
        tryCompare(child("_notifyLabel"), "text", data.text, 10000)
        compare(screen._btVisible, false)
        verify(!child("buffer_status").visible)
        verify(child("btRelogin").visible)
        wait(200)
        compare(stack.currentItem, screen)
        compare(ChatClass.roomStatus, "OUT")
        press("btRelogin")
        waitForScreen("LoginView")
        // A refused sign-in changed nothing that was remembered: the good password comes back.
        compare(child("useridInput").text, String(backend.demoUserId))
        tryCompare(child("userpassInput"), "text", backend.demoPassword)
    }

    function test_refused_connection_returns_to_login_with_the_remembered_values_data() {
        return [ { tag: "btRelogin", button: "btRelogin" }, { tag: "btBack", button: "btBack" } ]
    }
    function test_refused_connection_returns_to_login_with_the_remembered_values(data) {
        rememberDemo()
        backend.useClosedPort()
        showLogin()
        tryCompare(child("userpassInput"), "text", backend.demoPassword)
        press("signInButton")
        waitForScreen("LiveConnectView")
        tryCompare(child("_notifyLabel"), "text", "房间连接被断开,请重新连接！", 10000)
        press(data.button)
        waitForScreen("LoginView")
        compare(child("useridInput").text, String(backend.demoUserId))
        tryCompare(child("userpassInput"), "text", backend.demoPassword)
    }

    function test_registration_checks_the_password_and_returns_with_the_new_id() {
        rememberDemo()
        showLogin()
        press("registerButton")
        waitForScreen("RegView")
        const status = child("_statusLabel")
        press("registerButton")
        compare(status.text, "请输入注册密码!")
        compare(status._fontColor, 16711680)
        child("userpassInput").text = "reg-pass-1"
        child("userrepassInput").text = "reg-pass-2"
        press("registerButton")
        compare(status.text, "两次密码输入不一致!")
        compare(status._fontColor, 16711680)
        mousePress(child("userrepassInput"))
        mouseRelease(child("userrepassInput"))
        compare(status.text, "输入密码进行快捷注册")
        compare(status._fontColor, 0)
        child("userrepassInput").text = "reg-pass-1"
        press("registerButton")
        const connecting = waitForScreen("RegConnectView")
        verify(child("buffer_status").visible)
        tryVerify(function() { return connecting._bSuccess }, 10000)
        const newId = ChatClass.getRegUserInfo()._userid
        verify(newId > 0)
        compare(child("_notifyLabel").text, "注册成功,用户ID为(" + newId + ")")
        verify(!child("buffer_status").visible)
        press("btRelogin")
        waitForScreen("LoginView")
        compare(child("useridInput").text, String(newId))
        compare(child("userpassInput").text, "reg-pass-1")
        // Nothing of the registration has been stored.
        compare(backend.storedUser(), String(backend.demoUserId))

        // The new account signs in.
        press("signInButton")
        waitForScreen("LiveConnectView")
        waitForScreen("MobileView")
        compare(ChatClass.getMyInfo()._userid, newId)
        backend.signOut()
        backend.remember(String(backend.demoUserId), backend.demoPassword)
        tryCompare(backend, "storeBusy", false)

        // After another registration, btBack shows the remembered values instead.
        showLogin()
        press("registerButton")
        waitForScreen("RegView")
        child("userpassInput").text = "reg-pass-3"
        child("userrepassInput").text = "reg-pass-3"
        press("registerButton")
        const second = waitForScreen("RegConnectView")
        tryVerify(function() { return second._bSuccess }, 10000)
        press("btBack")
        waitForScreen("LoginView")
        compare(child("useridInput").text, String(backend.demoUserId))
        tryCompare(child("userpassInput"), "text", backend.demoPassword)
    }

    function test_android_back_key_and_the_quit_confirmation() {
        backend.setEdition("android")
        const login = showLogin()
        tryVerify(function() { return findChild(login, "useridInput") !== null })
        const quits = backend.quitCount

        keyClick(Qt.Key_Back)
        tryVerify(function() { return login.openPopup !== null && login.openPopup.opened })
        const first = login.openPopup
        compare(first.width, 640 - 2 * 50)
        // A key while it is open closes it, and nothing answers.
        keyClick(Qt.Key_Back)
        compare(login.openPopup, null)
        compare(backend.quitCount, quits)
        // The next press opens it again; cancel keeps the application and the focus.
        keyClick(Qt.Key_Back)
        tryVerify(function() { return login.openPopup !== null && login.openPopup.opened })
        pressInPopup(login.openPopup, "cancelButton")
        tryCompare(login, "openPopup", null)
        compare(backend.quitCount, quits)
        verify(login.activeFocus)
        keyClick(Qt.Key_Menu)
        keyClick(Qt.Key_Search)
        compare(login.openPopup, null)
        // Confirm quits.
        keyClick(Qt.Key_Back)
        tryVerify(function() { return login.openPopup !== null && login.openPopup.opened })
        pressInPopup(login.openPopup, "confirmButton")
        compare(backend.quitCount, quits + 1)

        // Sent to the background while the login screen shows: the application ends.
        showLogin()
        backend.sendToBackground()
        compare(backend.quitCount, quits + 2)
    }

    function test_iphone_edition_has_no_key_handling() {
        backend.setEdition("iphone")
        const login = showLogin()
        const quits = backend.quitCount
        keyClick(Qt.Key_Back)
        wait(50)
        compare(login.openPopup, null)
        backend.sendToBackground()
        compare(backend.quitCount, quits)
    }
}
