import QtQuick
import QtTest
import Vexilon.Broadcast
import Vexilon.Settings

// The live title, recording title and cover panels on the real broadcast screen against the
// development back end (`fixture`), with the test-pattern camera.
TestCase {
    id: tc
    name: "TitleAndCover"
    width: 640
    height: 920
    visible: true
    when: windowShown

    property var view: null
    readonly property var controller: view ? view.controller : null
    readonly property int settingsTab: 2

    function createView() {
        const c = Qt.createComponent("qrc:/Vexilon/Broadcast/MobileView.qml")
        compare(c.status, Component.Ready, c.errorString())
        view = createTemporaryObject(c, tc, { width: 640, height: 920 })
        tryCompare(view.controller, "created", true, 3000)
    }
    function openFromMenu(index, field) {
        controller.buttonBarChange(settingsTab)
        const menu = controller.panel("_setPanel")
        tryVerify(() => menu.livelist.itemAtIndex(4))
        const row = menu.livelist.itemAtIndex(index)
        mousePress(row, 10, 10)
        mouseRelease(row, 10, 10)
        const p = controller.panel(field)
        verify(p, field)
        tryCompare(p, "slidIn", true)
        return p
    }
    function press(item) {
        // Buttons act when pressed; a second press soon after the first would be a double click.
        wait(Qt.styleHints.mouseDoubleClickInterval + 20)
        mousePress(item, 10, 10)
        mouseRelease(item, 10, 10)
    }
    function back(p) {
        mousePress(findChild(p.contentItem, "btBack"), 10, 10)
    }
    function text(p, name) { return findChild(p.contentItem, name).text }

    function init() {
        fixture.useDevServerWeb()
        fixture.setTransferTimeout(0)
        fixture.signInOwner()
        tryCompare(fixture, "signedIn", true, 10000)
    }
    function cleanup() {
        fixture.useDevServerWeb()
        fixture.setTransferTimeout(0)
        view = null
    }

    function test_title_panel() {
        fixture.setRoomTitleElsewhere("周末户外直播")
        createView()
        tryVerify(() => controller._titleInfo._title === "周末户外直播", 5000)
        let p = openFromMenu(1, "_ChannelTitlePanel")
        compare(p._titleInput.text, "周末户外直播", "filled with the room's title")
        compare(text(p, "_titleStatus"), "设置您的直播标题，粉丝更容易找到您")

        // Saving: the text unchanged, and the change is told as any other.
        p._titleInput.text = "  湖边夜景  "
        press(findChild(p.contentItem, "btModify"))
        tryVerify(() => fixture.storedRoomTitle() === "  湖边夜景  ", 5000, "saved unchanged")
        tryCompare(p._titleStatus, "text", "直播标题更新成功", 5000)
        // A tap into the input brings the hint back; a change made elsewhere is told too.
        mousePress(p._titleInput, 20, 20)
        compare(text(p, "_titleStatus"), "设置您的直播标题，粉丝更容易找到您")
        fixture.setRoomTitleElsewhere("别处改的标题")
        tryCompare(p._titleStatus, "text", "直播标题更新成功", 5000)
        compare(p._titleInput.text, "  湖边夜景  ", "the input is not refreshed")

        // An empty title is saved as empty; at most 100 characters go in.
        p._titleInput.text = ""
        press(findChild(p.contentItem, "btModify"))
        tryVerify(() => fixture.storedRoomTitle() === "", 5000, "empty title saved")
        p._titleInput.text = "长".repeat(130)
        compare(p._titleInput.text.length, 100)
        back(p)
        compare(controller.panel("_ChannelTitlePanel"), null)
        // After back the panel hears nothing (it is gone; a change must not reach it).
        fixture.setRoomTitleElsewhere("关闭之后")
        tryVerify(() => controller._titleInfo._title === "关闭之后", 5000, "the room's title reached the client")
        p = openFromMenu(1, "_ChannelTitlePanel")
        compare(p._titleInput.text, "关闭之后", "a fresh panel with the current title")
        back(p)
    }

    function test_recording_title_before_any_recording() {
        createView()
        // Opened as the live group does after a stop, before any recording was reported.
        compare(controller.snapMsg, "")
        fixture.sendSetEvent(15)
        const p = controller.panel("_videoTitleModifyPanel")
        verify(p)
        tryCompare(p, "slidIn", true)
        compare(p._snapMsg, "")
        compare(text(p, "_titleStatus"), "为了方便今后搜索到当前直播的视频")
        compare(text(p, "_titleStatus1"), "请给您当前的直播起个动听的名字")
        compare(p._titleInput.text, "")
        p._titleInput.text = "没有录像"
        press(findChild(p.contentItem, "btModify"))
        tryCompare(findChild(p.contentItem, "_titleStatus"), "text", "直播视频标题修改失败", 5000)
        compare(text(p, "_titleStatus1"), "请重新给当前视频命名")
        back(p)
    }

    function test_recording_title_after_a_broadcast() {
        createView()
        const cam = view.liveGroup.controller
        const live = findChild(view.liveGroup, "_liveControl")
        tryCompare(cam, "previewActive", true)
        press(live)
        tryCompare(cam, "state", 4, 15000, "broadcasting")  // LiveController.Broadcasting
        tryVerify(() => cam.snapPath !== "", 5000, "the live server reported the recording")
        const path = cam.snapPath
        wait(1500)
        press(live)
        // The screen opens the recording title panel by itself, with the recording's path.
        const p = controller.panel("_videoTitleModifyPanel")
        verify(p, "opened after the stop")
        tryCompare(p, "slidIn", true)
        compare(p._snapMsg, path)
        tryVerify(() => fixture.isStoredVideo(path), 10000, "the recording is stored")
        p._titleInput.text = "西湖夜游 第一集"
        press(findChild(p.contentItem, "btModify"))
        tryCompare(findChild(p.contentItem, "_titleStatus"), "text", "直播视频标题修改成功", 5000)
        compare(text(p, "_titleStatus1"), "您可以开始新的直播，或者观看别人的视频")
        compare(fixture.listedTitle(path), "西湖夜游 第一集", "the catalogue lists the title")
        // The user may save again.
        p._titleInput.text = "西湖夜游"
        press(findChild(p.contentItem, "btModify"))
        tryVerify(() => fixture.listedTitle(path) === "西湖夜游", 5000)
        // A save that gets no answer leaves the status as it was, and saving still works.
        fixture.useStoppedWeb()
        press(findChild(p.contentItem, "btModify"))
        wait(300)
        compare(text(p, "_titleStatus"), "直播视频标题修改成功")
        fixture.useDevServerWeb()
        p._titleInput.text = "西湖夜游 终"
        press(findChild(p.contentItem, "btModify"))
        tryVerify(() => fixture.listedTitle(path) === "西湖夜游 终", 5000)
        back(p)
    }

    function cover(p) { return p.controller }
    function test_cover_take_retake_upload() {
        createView()
        const before = fixture.storedRoomCover()
        const p = openFromMenu(0, "_facePlanPanel")
        const c = cover(p)
        tryCompare(c, "previewRunning", true)
        compare(c.state, FacePlanControl.Live)
        compare(p._btSnap.text, "截图")
        verify(p._btSnap.active)
        verify(!p._btPublic.active)
        compare(text(p, "_upStatus"), "上传您的直播空间封面,建立个性化直播")
        wait(400)  // a few frames of the test pattern

        press(p._btSnap)
        compare(c.state, FacePlanControl.Still)
        compare(p._btSnap.text, "重新截图")
        verify(p._btPublic.active)
        compare(c.stillSize, Qt.size(Math.round(p.uic.width), Math.round(p.uic.height)), "drawn at the area's size")
        press(p._btSnap)
        compare(c.state, FacePlanControl.Live)
        compare(p._btSnap.text, "截图")
        verify(!p._btPublic.active)
        compare(text(p, "_upStatus"), "上传您的直播空间封面,建立个性化直播")

        press(p._btSnap)
        press(p._btPublic)
        compare(c.state, FacePlanControl.Uploading)
        compare(text(p, "_upStatus"), "上传中....")
        verify(p._videoBuffer.visible)
        verify(!p._btSnap.active && !p._btPublic.active)
        tryCompare(c, "state", FacePlanControl.Still, 5000)
        compare(text(p, "_upStatus"), "上传完成")
        verify(!p._videoBuffer.visible)
        verify(p._btSnap.active)
        verify(!p._btPublic.active, "a further upload needs a retake and a new take")
        tryVerify(() => fixture.storedRoomCover() !== before, 5000, "the room's cover changed")
        compare(fixture.storedJpegSize(fixture.storedRoomCover()), c.stillSize, "the stored cover is the still as JPEG")
        press(p._btSnap)
        press(p._btSnap)
        verify(p._btPublic.active)
        back(p)
        compare(controller.panel("_facePlanPanel"), null)
    }

    function test_cover_upload_failures_data() {
        return [{ tag: "never answers", mode: "silent", body: "" },
                { tag: "nothing stored", mode: "reply", body: "null" },
                { tag: "back end stopped", mode: "stopped", body: "" }]
    }
    function test_cover_upload_failures(data) {
        createView()
        const before = fixture.storedRoomCover()
        const p = openFromMenu(0, "_facePlanPanel")
        tryCompare(cover(p), "previewRunning", true)
        fixture.setTransferTimeout(800)
        if (data.mode === "stopped")
            fixture.useStoppedWeb()
        else
            fixture.useCannedWeb(data.mode, data.body)
        press(p._btSnap)
        press(p._btPublic)
        compare(text(p, "_upStatus"), "上传中....")
        tryVerify(() => text(p, "_upStatus") === "上传失败", 5000, "上传失败")
        verify(!p._videoBuffer.visible)
        verify(p._btPublic.active, "the user can try again")
        verify(p._btSnap.active)
        compare(fixture.storedRoomCover(), before)
        // The back end answers again: the retry goes through.
        fixture.useDevServerWeb()
        press(p._btPublic)
        tryVerify(() => text(p, "_upStatus") === "上传完成", 5000, "上传完成")
        back(p)
    }
}
