import QtQuick
import QtQuick.Controls
import QtTest
import Vexilon.Broadcast
import Vexilon.Chat
import Vexilon.Signin

// The broadcast screen against the development back end: the owner signed in with the session
// client, a second user in the same room on a thin client of its own (`room`).
TestCase {
    id: tc
    name: "MobileView"
    width: 640
    height: 920
    visible: true
    when: windowShown

    property var view: null

    function paragraphTexts() {
        const model = view.controller.roomChat.txt_vd
        const out = []
        for (let i = 0; i < model.count; ++i)
            out.push(model.plainText(i))
        return out
    }
    function lastMessage() {
        const t = paragraphTexts()
        return t.length >= 2 ? t[t.length - 2] : ""
    }
    function createView() {
        const c = Qt.createComponent("qrc:/Vexilon/Broadcast/MobileView.qml")
        compare(c.status, Component.Ready, c.errorString())
        view = createTemporaryObject(c, tc, { width: 640, height: 920 })
        verify(view)
        tryCompare(view.controller, "created", true, 3000)
        view.Window.window.requestActivate()
        tryVerify(() => view.Window.active, 2000, "window active")
        view.forceActiveFocus()
        return view
    }
    // The update notice opens 1000 ms after creation (the offered Android version differs).
    function dismissUpdateNotice() {
        tryVerify(() => view.controller._curPopView !== null, 4000, "update notice")
        keyClick(Qt.Key_Back)
        tryCompare(view.controller, "_curPopView", null)
    }

    function init() {
        room.signInOwner()
        tryCompare(room, "signedIn", true, 10000)
    }
    function cleanup() {
        room.secondLeave()
        view = null
    }

    function test_1_frame_and_update_notice() {
        createView()
        const texts = paragraphTexts()
        compare(texts.length, 2, "the welcome line and the empty last paragraph")
        verify(texts[0].indexOf("【系统消息：你的直播房间地址为:") >= 0, texts[0])
        verify(texts[0].indexOf("搜索房间id为:" + room.ownerId + "的房间") >= 0, texts[0])
        compare(view.controller._preSelectIndex, 1)
        verify(view.uiGroup.visible)
        compare(findChild(view, "tab1").enabled, false)
        compare(findChild(view, "tab0").enabled, true)

        // The notice shows the offered version; the Back key closes it without an answer.
        tryVerify(() => view.controller._curPopView !== null, 4000)
        const notice = view.controller._curPopView
        compare(notice.objectName, "updateNotifyPanel")
        compare(notice._verString, "1.2.0.0")
        compare(notice.downloadUrl, "http://127.0.0.1:1/vexilon.apk")
        const before = room.updateEvents
        keyClick(Qt.Key_Back)
        compare(view.controller._curPopView, null)
        compare(room.updateEvents, before)
        compare(view.controller.notifyTimerActive, false)
        wait(1200)
        compare(view.controller._curPopView, null, "the check runs once")
    }

    // The notice's answers: each is sent once and the screen forgets the notice; with no browser
    // to open the address, accepting says so and the notice stays until declined.
    function test_1_update_notice_answers_data() {
        return [
            { tag: "accept", browser: true, button: "acceptButton", events: 1, url: "http://127.0.0.1:1/vexilon.apk",
              opened: ["http://127.0.0.1:1/vexilon.apk"], closes: true },
            { tag: "decline", browser: true, button: "declineButton", events: 1, url: "", opened: [], closes: true },
            { tag: "accept without a browser", browser: false, button: "acceptButton", events: 0, url: "",
              opened: [], closes: false },
        ]
    }
    function test_1_update_notice_answers(data) {
        room.setBrowser(data.browser)
        createView()
        tryVerify(() => view.controller._curPopView !== null, 4000, "update notice")
        const notice = view.controller._curPopView
        tryVerify(() => notice.opened)
        const before = room.updateEvents
        const button = findChild(notice.contentItem, data.button)
        mousePress(button, button.width / 2, button.height / 2)
        compare(room.updateEvents - before, data.events)
        if (data.events > 0) compare(room.lastUpdateUrl, data.url)
        compare(room.openedUrls, data.opened)
        const failure = findChild(notice.contentItem, "updateFailure")
        if (data.closes) {
            compare(view.controller._curPopView, null, "the screen has forgotten the notice")
        } else {
            compare(view.controller._curPopView, notice)
            verify(failure.visible)
            verify(failure.text.indexOf("无法打开浏览器") >= 0 && failure.text.indexOf(notice.downloadUrl) >= 0, failure.text)
            const decline = findChild(notice.contentItem, "declineButton")
            mousePress(decline, decline.width / 2, decline.height / 2)
            compare(room.updateEvents - before, 1)
            compare(room.lastUpdateUrl, "")
            compare(view.controller._curPopView, null)
        }
        mouseRelease(view, 1, 1)
        room.setBrowser(true)
        wait(1200)
        compare(view.controller._curPopView, null, "not offered again")
    }

    function test_2_back_key_and_quit_confirmation() {
        createView()
        dismissUpdateNotice()
        keyClick(Qt.Key_Back)
        const alert = view.controller._curPopView
        verify(alert !== null, "Back opens the quit confirmation")
        compare(alert, view.controller._backKey_View)
        keyClick(Qt.Key_Back)
        compare(view.controller._curPopView, null, "Back closes it without quitting")
        keyClick(Qt.Key_Menu)
        compare(view.controller._curPopView, null, "Menu opens nothing")
        keyClick(Qt.Key_Back)
        const again = view.controller._curPopView
        verify(again !== null, "a second Back opens it again")
        tryVerify(() => again.opened)
        const cancel = findChild(again.contentItem, "cancelButton")
        verify(cancel)
        // Buttons act when pressed down; the answered dialog is gone before any release.
        mousePress(cancel, cancel.width / 2, cancel.height / 2)
        compare(view.controller._curPopView, null)
        verify(view.controller.subscribed, "cancel stays on the screen")
    }

    function test_3_chat_both_ways_with_emoticons() {
        createView()
        dismissUpdateNotice()
        const count = findChild(view, "_countLabel")
        tryCompare(count, "count", 1, 5000)
        room.secondJoin()
        tryCompare(room, "secondInRoom", true, 5000)
        tryCompare(count, "count", 2, 5000)

        room.secondSay("你好[img:3]!")
        tryVerify(() => lastMessage() === room.secondName + " 说:你好<3>!", 5000, "shown: " + lastMessage())
        compare(paragraphTexts().length, 3)

        // Typed line: echoed once, received by the other user once.
        room.clearReceived()
        view.sendText.text = "hello @05"
        const send = findChild(view, "sendBT")
        mousePress(send, 5, 5)
        mouseRelease(send, 5, 5)
        compare(view.sendText.text, "")
        compare(lastMessage(), "【我】 说:hello <4>")
        tryCompare(room, "secondReceived", ["hello @05"], 5000)

        // An empty input sends an empty message; a hand-typed code shows its picture.
        mousePress(send, 5, 5)
        mouseRelease(send, 5, 5)
        compare(lastMessage(), "【我】 说:")
        view.sendText.text = "[img:5]"
        mousePress(send, 5, 5)
        mouseRelease(send, 5, 5)
        compare(lastMessage(), "【我】 说:<5>")
        tryCompare(room, "secondReceived", ["hello @05", "", "[img:5]"], 5000)
        room.clearReceived()

        // An emoticon goes at once; typed text stays; the picker closes.
        view.sendText.text = "kept"
        const emotionBT = findChild(view, "emotionBT")
        mousePress(emotionBT, 5, 5)
        mouseRelease(emotionBT, 5, 5)
        tryCompare(view.emotionPanel, "opened", true)
        const grid = view.emotionPanel.grid
        tryCompare(grid, "count", 30)
        grid.positionViewAtIndex(7, GridView.Contain)
        const cell = grid.itemAtIndex(7)
        verify(cell)
        compare(cell.emotionid, 7)
        mousePress(cell, cell.width / 2, cell.height / 2)  // the closed picker takes no release
        tryCompare(view.emotionPanel, "opened", false)
        compare(view.sendText.text, "kept")
        compare(lastMessage(), "【我】 说:<7>")
        tryCompare(room, "secondReceived", ["[img:7]"], 5000)
        wait(300)
        compare(room.secondReceived.length, 1, "each message once")
        // Own messages are not shown a second time when they come back through the room.
        compare(paragraphTexts().filter(t => t === "【我】 说:<7>").length, 1)

        // The second user leaves: the count follows.
        room.secondLeave()
        tryCompare(count, "count", 1, 5000)
    }

    function test_4_twelve_messages_keep_the_latest_ten() {
        createView()
        room.secondJoin()
        tryCompare(room, "secondInRoom", true, 5000)
        for (let i = 1; i <= 12; ++i) {
            room.secondSay("m" + i)
            tryVerify(() => lastMessage() === room.secondName + " 说:m" + i, 5000, "shown: " + lastMessage())
        }
        const texts = paragraphTexts()
        compare(texts.length, 11)
        for (let i = 0; i < 10; ++i)
            compare(texts[i], room.secondName + " 说:m" + (i + 3))
        compare(texts[10], "")
        // The view is scrolled to the bottom.
        const list = view.txt_vd
        tryVerify(() => list.atYEnd || list.contentHeight <= list.height)
    }

    function test_5_title_follows_the_room() {
        createView()
        const title = findChild(view, "_titleLabel")
        room.setRoomTitle("今晚八点直播")
        tryCompare(title, "text", "今晚八点直播", 5000)
        room.setRoomTitle("换个标题")
        tryCompare(title, "text", "换个标题", 5000)
    }

    function test_6_tabs() {
        createView()
        dismissUpdateNotice()
        const ctl = view.controller
        // Our own pictures, the design-size variant at 640 wide; the current tab's selected one.
        const logo = i => findChild(findChild(view, "tab" + i), "tabLogo")
        for (const [i, file] of [[0, "barSquare.png"], [1, "barLive_select.png"], [2, "barSet.png"]]) {
            compare(String(logo(i).source), "image://artwork/Vexilon/Broadcast/images/" + file)
            tryCompare(logo(i), "status", Image.Ready)
        }
        // A tap on another tab, on its picture, moves the bar.
        mousePress(logo(2), 5, 5)
        compare(ctl._preSelectIndex, 2)
        mouseRelease(logo(2), 5, 5)
        compare(String(logo(2).source), "image://artwork/Vexilon/Broadcast/images/barSet_select.png")
        compare(String(logo(1).source), "image://artwork/Vexilon/Broadcast/images/barLive.png")
        ctl.buttonBarChange(1)
        ctl.buttonBarChange(2)
        compare(ctl._preSelectIndex, 2)
        verify(!view.uiGroup.visible)
        compare(findChild(view, "tab2").enabled, false)
        compare(findChild(view, "tab1").enabled, true)
        ctl.buttonBarChange(2)  // the selected tab cannot be chosen again
        compare(ctl._preSelectIndex, 2)
        ctl.buttonBarChange(1)
        verify(view.uiGroup.visible)
    }

    Component {
        id: stackComponent
        ViewStack { width: 640; height: 920 }
    }

    function test_7_back_to_login_drops_everything() {
        const stack = createTemporaryObject(stackComponent, tc)
        stack.show("qrc:/Vexilon/Broadcast/MobileView.qml")
        view = stack.currentItem
        verify(view)
        const ctl = view.controller
        tryCompare(ctl, "created", true, 3000)
        verify(ctl.subscribed)
        const back = findChild(view, "backBT")
        mousePress(back, 5, 5)
        verify(!ctl.subscribed)
        compare(ctl.notifyTimerActive, false)
        tryCompare(room, "signedIn", false)
        // The login screen takes the broadcast screen's place on the stack.
        tryVerify(() => stack.currentItem !== view, 3000)
        compare(stack.depth, 1)
        view = null
    }

    // Back and quitting both tell the room that the broadcast ends (stopLive), while the owner
    // is still in it: the slot is freed before the room says the owner has left.
    function test_8_the_room_hears_stopLive_data() {
        return [{ tag: "back" }, { tag: "quit" }]
    }
    function test_8_the_room_hears_stopLive(data) {
        const stack = createTemporaryObject(stackComponent, tc)
        stack.show("qrc:/Vexilon/Broadcast/MobileView.qml")
        view = stack.currentItem
        tryCompare(view.controller, "created", true, 3000)
        room.secondJoin()
        tryCompare(room, "secondInRoom", true, 5000)
        room.ownerApplyLive()
        tryCompare(room, "liveSlotUser", room.ownerId, 5000)
        if (data.tag === "back")
            mousePress(findChild(view, "backBT"), 5, 5)
        else
            view.controller.exitApp()
        tryCompare(room, "liveEnd", "stopLive", 5000)
        compare(room.liveSlotUser, 0)
        view = null
    }

    // Back with the emoticon picker open closes the picker and asks nothing; Escape is Back.
    function test_9_back_closes_the_emoticon_picker() {
        createView()
        dismissUpdateNotice()
        view.emotionPanel.open()
        tryCompare(view.emotionPanel, "opened", true)
        keyClick(Qt.Key_Back)
        tryCompare(view.emotionPanel, "opened", false)
        compare(view.controller._curPopView, null, "no quit confirmation")
        keyClick(Qt.Key_Escape)
        verify(view.controller._backKey_View !== null, "Escape asks to quit as Back does")
        keyClick(Qt.Key_Escape)
        compare(view.controller._curPopView, null)
    }

    // Back within the first second opens the quit confirmation; the update notice then takes
    // its place (one dialog at a time), and one Back closes it.
    function test_10_a_second_dialog_replaces_the_first() {
        createView()
        keyClick(Qt.Key_Back)
        const alert = view.controller._curPopView
        verify(alert !== null && alert === view.controller._backKey_View, "the quit confirmation")
        tryVerify(() => view.controller._updatePanel !== null, 4000, "the update notice")
        compare(view.controller._curPopView, view.controller._updatePanel)
        compare(view.controller._backKey_View, null)
        tryVerify(() => !alert || !alert.visible, 2000, "the confirmation is gone")
        keyClick(Qt.Key_Back)
        compare(view.controller._curPopView, null, "one Back closes the one dialog")
        keyClick(Qt.Key_Back)
        verify(view.controller._backKey_View !== null, "the next Back asks to quit again")
        keyClick(Qt.Key_Back)
        compare(view.controller._curPopView, null)
    }

    // A screen taller than the design's proportion: the width sets the scale, the height is
    // laid out (the preview takes it), the bar sits at the bottom, the picker shows its last row.
    function test_11_a_tall_screen_lays_out_its_height() {
        const c = Qt.createComponent("qrc:/Vexilon/Broadcast/MobileView.qml")
        view = createTemporaryObject(c, tc, { width: 360, height: 640 })
        tryCompare(view.controller, "created", true, 3000)
        const bar = findChild(view, "buttonBar")
        const send = findChild(view, "sendGroup")
        compare(view._scaleUI, 360 / 640)
        compare(bar.y + bar.height, 640)
        compare(view.uiGroup.height, 640 - bar.height, "the live group takes the height above the bar")
        fuzzyCompare(send.y + send.height, view.uiGroup.height - 152 * view._scaleUI, 0.5, "the send bar at the preview's foot")
        view.emotionPanel.open()
        tryCompare(view.emotionPanel, "opened", true)
        const grid = view.emotionPanel.grid
        tryCompare(grid, "count", 30)
        grid.positionViewAtIndex(29, GridView.Contain)
        const last = grid.itemAtIndex(29)
        verify(last)
        const foot = last.mapToItem(view, 0, last.height).y
        verify(foot <= view.emotionPanel.y + view.emotionPanel.height + 0.5, "the last row is not cut: " + foot)
        compare(grid.contentY, grid.originY, "all rows fit without scrolling")
        view.emotionPanel.close()
    }

    // The topmost item under a point of the window that takes presses (for the failure text).
    function pressTakerAt(item, x, y) {
        for (let i = item.children.length - 1; i >= 0; --i) {
            const c = item.children[i]
            if (!c.visible || !c.enabled)
                continue
            const p = item.mapToItem(c, x, y)
            const inner = pressTakerAt(c, p.x, p.y)
            if (inner)
                return inner
        }
        if (item.contains(Qt.point(x, y)) && (item instanceof MouseArea))
            return item
        return null
    }
    function describe(item) {
        const out = []
        for (let i = item; i; i = i.parent)
            out.push(String(i) + (i.objectName ? "(" + i.objectName + ")" : ""))
        return out.join(" < ")
    }
    function tapTab(index) {
        const tab = findChild(view, "tab" + index)
        const at = tab.mapToItem(view.Window.window.contentItem, tab.width / 2, tab.height / 2)
        const taker = pressTakerAt(view.Window.window.contentItem, at.x, at.y)
        mouseClick(tab)
        return taker ? describe(taker) : "nothing"
    }

    // Each tab answers every tap, not only its first: the tab that is pressed becomes the
    // selected (disabled) one while it is still held.
    function test_12_every_tab_answers_every_tap() {
        createView()
        dismissUpdateNotice()
        const ctl = view.controller
        for (const index of [0, 1, 2, 0, 1, 0, 2, 1]) {
            const taker = tapTab(index)
            tryCompare(ctl, "_preSelectIndex", index, 1000, "tab " + index + " went to " + taker)
        }
        ctl.buttonBarChange(1)
    }

    // The chat over the preview starts below the column of switches at every screen size,
    // so a tap on the foot of the audio switch reaches the switch, not the chat.
    function test_13_the_chat_leaves_the_switches_free_data() {
        return [ { tag: "360x518", w: 360, h: 518 }, { tag: "360x640", w: 360, h: 640 },
                 { tag: "640x920", w: 640, h: 920 }, { tag: "720x1035", w: 720, h: 1035 },
                 { tag: "1080x1920", w: 1080, h: 1920 } ]
    }
    function test_13_the_chat_leaves_the_switches_free(data) {
        const window = tc.Window.window
        window.width = data.w
        window.height = data.h
        const c = Qt.createComponent("qrc:/Vexilon/Broadcast/MobileView.qml")
        view = createTemporaryObject(c, tc, { width: data.w, height: data.h })
        tryCompare(view.controller, "created", true, 3000)
        dismissUpdateNotice()
        const audio = findChild(view, "_audioSwitch")
        const chat = view.txt_vd.parent  // the chat's backing
        const audioFoot = audio.mapToItem(view, 0, audio.height).y
        const chatTop = chat.mapToItem(view, 0, 0).y
        verify(chatTop >= audioFoot, "chat from " + chatTop + ", audio switch to " + audioFoot)
        verify(chat.height >= 100 * view._scaleUI, "the chat keeps room for lines: " + chat.height)
        // The design's height where the screen has it.
        if (data.h / data.w >= 920 / 640 + 0.2)
            fuzzyCompare(chat.height, 266 * view._scaleUI, 0.5)

        const live = view.liveGroup.controller
        const before = live.audioPicture
        const at = audio.mapToItem(window.contentItem, audio.width / 2, audio.height - 3)
        mouseClick(window.contentItem, at.x, at.y)
        verify(live.audioPicture !== before, "a tap on the foot of the audio switch did not reach it")
        mouseClick(window.contentItem, at.x, at.y)
        compare(live.audioPicture, before)
        window.width = 640
        window.height = 920
    }
}
