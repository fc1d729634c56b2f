import QtQuick
import QtQuick.Controls
import QtTest
import Vexilon.Broadcast
import Vexilon.Settings

// The profile editor on the real broadcast screen: read from the development back end's web
// API, saved through its room server; failure paths against servers of the fixture's own.
TestCase {
    id: tc
    name: "ProfileEditor"
    width: 640
    height: 920
    visible: true
    when: windowShown

    property var view: null
    readonly property var controller: view ? view.controller : null
    readonly property var fields: ["_inputNick", "_inputCountry", "_inputProv", "_inputCity", "_inputAddr",
                                   "_inputMobile", "_inputQQ", "_inputAge", "_inputMail", "_inputblog", "_inputWeb"]

    function createView() {
        const c = Qt.createComponent("qrc:/Vexilon/Broadcast/MobileView.qml")
        compare(c.status, Component.Ready, c.errorString())
        view = createTemporaryObject(c, tc, { width: 640, height: 920 })
        tryCompare(view.controller, "created", true, 3000)
    }
    // Opens the editor from the settings menu's personal row.
    function openEditor() {
        controller.buttonBarChange(2)
        const menu = controller.panel("_setPanel")
        tryVerify(() => menu.mylist.itemAtIndex(0))
        const row = menu.mylist.itemAtIndex(0)
        mousePress(row, 10, 10)
        mouseRelease(row, 10, 10)
        const p = controller.panel("_modifyInfoPanel")
        verify(p, "the editor opened")
        return p
    }
    function status(p) { return p._statusLabel.text }
    function inputsEnabled(p) {
        for (const f of fields)
            if (!p.input(f).enabled)
                return false
        return p.btModify.active
    }
    function inputsDisabled(p) {
        for (const f of fields)
            if (p.input(f).enabled)
                return false
        return !p.btModify.active
    }
    function save(p) {
        // A second press soon after the first would be a double click.
        wait(Qt.styleHints.mouseDoubleClickInterval + 20)
        mousePress(p.btModify, 10, 10)
        mouseRelease(p.btModify, 10, 10)
    }
    function back(p) {
        const bt = findChild(p.contentItem, "btBack")
        mousePress(bt, 10, 10)
        compare(controller.panel("_modifyInfoPanel"), null, "back closes the editor")
    }

    function init() {
        fixture.useDevServerWeb()
        fixture.signInOwner()
        tryCompare(fixture, "signedIn", true, 10000)
    }
    function cleanup() {
        fixture.useDevServerWeb()
        view = null
    }

    function test_1_read_edit_save_and_read_again() {
        createView()
        let p = openEditor()
        // The work starts at the end of the slide-in: reading, busy, everything disabled.
        compare(p.controller.state, ModifyInfoControl.Idle)
        let atStart = null
        p.slideInEnded.connect(() => {
            atStart = { status: status(p), busy: p._buffer.visible, disabled: inputsDisabled(p) }
        })
        tryVerify(() => atStart !== null)
        compare(atStart.status, "正在读取用户资料")
        verify(atStart.busy)
        verify(atStart.disabled)
        tryCompare(p.controller, "state", ModifyInfoControl.Editing, 5000)
        compare(status(p), "红色标记为必填项")
        verify(!p._buffer.visible)
        verify(inputsEnabled(p))
        compare(p.input("_inputNick").text, "主播A")
        compare(findChild(p.contentItem, "_inputNickCaption").color, Qt.color("#d32f2f"), "required: red")
        compare(findChild(p.contentItem, "_inputCityCaption").color, Qt.color("#1f2d3d"))
        verify(p.controller._info !== null)

        const values = { _inputNick: "西湖主播", _inputCountry: "中国", _inputProv: "浙江", _inputCity: "杭州",
                         _inputAddr: "文三路 90 号", _inputMobile: "13800000000", _inputQQ: "12345",
                         _inputAge: "30", _inputMail: "a@example.com", _inputblog: "http://blog.example.com/a",
                         _inputWeb: "" }
        for (const f of fields)
            p.input(f).text = values[f]
        save(p)
        verify(inputsDisabled(p), "saving")
        verify(p._buffer.visible)
        tryVerify(() => status(p) === "资料修改成功!", 5000, "资料修改成功!")
        compare(status(p), "资料修改成功!")
        verify(inputsEnabled(p), "the user may correct and save again")
        verify(!p._buffer.visible)
        const stored = fixture.storedProfile()
        compare(stored.nick, "西湖主播")
        compare(stored.province, "浙江", "whatever is in the province input is sent")
        compare(stored.age, "30")
        back(p)

        // Read again: the saved values, the province empty as always.
        p = openEditor()
        tryCompare(p.controller, "state", ModifyInfoControl.Editing, 5000)
        for (const f of fields)
            compare(p.input(f).text, f === "_inputProv" ? "" : values[f], f)
        back(p)
    }

    function test_2_refused_save_shows_the_servers_text() {
        createView()
        const p = openEditor()
        tryCompare(p.controller, "state", ModifyInfoControl.Editing, 5000)
        const before = fixture.storedProfile().nick
        // A nickname that GBK cannot hold; the answer's text travels as %-escaped GBK.
        p.input("_inputNick").text = "主播\u{1F600}"
        save(p)
        tryCompare(p.controller, "state", ModifyInfoControl.Editing, 5000)
        compare(status(p), "昵称含有不支持的字符")
        verify(inputsEnabled(p))
        compare(fixture.storedProfile().nick, before)
        // An empty nickname: refused as well, the user corrects it and saves.
        p.input("_inputNick").text = ""
        save(p)
        compare(p.controller.state, ModifyInfoControl.Saving, "saving the empty nickname")
        tryVerify(() => status(p) === "昵称不能为空", 5000, "昵称不能为空")
        p.input("_inputNick").text = before
        save(p)
        tryVerify(() => status(p) === "资料修改成功!", 5000, "资料修改成功!")
        back(p)
    }

    function test_3_read_failures_data() {
        return [
            { tag: "refused", mode: "reply", body: '{"Flag":102,"FlagString":"用户不存在"}', text: "用户不存在" },
            { tag: "refused as text", mode: "reply", body: '{"Flag":"103","FlagString":"会话已失效"}', text: "会话已失效" },
            { tag: "empty", mode: "reply", body: "", text: "读取用户资料失败!" },
            { tag: "not JSON", mode: "reply", body: "<html>502 Bad Gateway</html>", text: "读取用户资料失败!" },
            { tag: "closed without answer", mode: "close", body: "", text: "读取用户资料失败!" },
            { tag: "back end stopped", mode: "stopped", body: "", text: "读取用户资料失败!" },
        ]
    }
    function test_3_read_failures(data) {
        if (data.mode === "stopped")
            fixture.useStoppedWeb()
        else
            fixture.useCannedWeb(data.mode, data.body)
        createView()
        const p = openEditor()
        tryCompare(p.controller, "state", ModifyInfoControl.ReadFailed, 5000)
        compare(status(p), data.text)
        verify(!p._buffer.visible, "the busy indicator stops")
        verify(inputsDisabled(p))
        back(p)
    }

    function test_4_reply_members_as_they_come() {
        // A number shows as its decimal text; a missing key leaves its input empty.
        fixture.useCannedWeb("reply", '{"Flag":100,"nick":"N","age":30,"city":null,"province":"不显示"}')
        createView()
        const p = openEditor()
        tryCompare(p.controller, "state", ModifyInfoControl.Editing, 5000)
        compare(p.input("_inputNick").text, "N")
        compare(p.input("_inputAge").text, "30")
        compare(p.input("_inputCity").text, "")
        compare(p.input("_inputMail").text, "")
        compare(p.input("_inputProv").text, "", "the province opens empty")
        back(p)
    }

    function test_5_save_without_room_connection() {
        createView()
        const p = openEditor()
        tryCompare(p.controller, "state", ModifyInfoControl.Editing, 5000)
        fixture.signOutOwner()
        save(p)
        compare(p.controller.state, ModifyInfoControl.Editing, "nothing is waited for")
        compare(status(p), "没有连接到房间服务器,资料没有保存")
        verify(inputsEnabled(p))
        verify(!p._buffer.visible)
        back(p)
    }
}
