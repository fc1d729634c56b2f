import QtQuick
import QtQuick.Controls
import QtTest
import Vexilon.Broadcast
import Vexilon.Settings

// The settings menu and its information panels on the real broadcast screen, the owner signed
// in to the development back end (`fixture`).
TestCase {
    id: tc
    name: "SettingsPanels"
    width: 640
    height: 920
    visible: true
    when: windowShown

    property var view: null
    SetPanelControl { id: menuRules }
    readonly property var controller: view ? view.controller : null

    // SetEvent codes (Vexilon.Core's SetEvent).
    readonly property int sET_COVER: 2
    readonly property int sET_TITLE: 3
    readonly property int sET_QUALITY: 4
    readonly property int sET_SHARE: 5
    readonly property int sET_GPS: 7
    readonly property int sET_MODIFYINFO: 8
    readonly property int sET_ABOUT: 9
    readonly property int sET_HELP: 10
    readonly property int settingsTab: 2
    readonly property int liveTab: 1

    function createView() {
        const c = Qt.createComponent("qrc:/Vexilon/Broadcast/MobileView.qml")
        compare(c.status, Component.Ready, c.errorString())
        view = createTemporaryObject(c, tc, { width: 640, height: 920 })
        verify(view)
        tryCompare(view.controller, "created", true, 3000)
        return view
    }
    function openMenu() {
        controller.buttonBarChange(settingsTab)
        const menu = controller.panel("_setPanel")
        verify(menu, "the settings tab shows the menu")
        tryCompare(menu, "opened", true)
        // The lists lay their rows out on the next polish.
        tryVerify(() => menu.mylist.itemAtIndex(0) && menu.livelist.itemAtIndex(4) && menu.aboutlist.itemAtIndex(1))
        return menu
    }
    function press(item) {
        mousePress(item, item.width / 2, item.height / 2)
        mouseRelease(item, item.width / 2, item.height / 2)
    }
    function tapRow(list, index) {
        const row = list.itemAtIndex(index)
        verify(row, list.objectName + " row " + index)
        press(row)
    }
    // Opens a panel from the menu's row and waits for the end of its slide-in.
    function openFromMenu(menu, list, index, field) {
        tapRow(list, index)
        const p = controller.panel(field)
        verify(p, field + " opened")
        tryCompare(p, "slidIn", true)
        return p
    }
    function back(panel) {
        const bt = findChild(panel.contentItem, "btBack")
        verify(bt)
        // Buttons act when pressed down: the panel is gone before any release.
        mousePress(bt, bt.width / 2, bt.height / 2)
    }
    function noRowSelected(menu) {
        return menu.mylist.currentIndex === -1 && menu.livelist.currentIndex === -1
            && menu.aboutlist.currentIndex === -1
    }

    function init() {
        fixture.setAndroidEdition(false)
        fixture.signInOwner()
        tryCompare(fixture, "signedIn", true, 10000)
        fixture.clearSent()
    }
    function cleanup() { view = null }

    function test_menu_rows_and_codes() {
        createView()
        const menu = openMenu()
        compare(menu.mylist.count, 1)
        compare(menu.livelist.count, 5)
        compare(menu.aboutlist.count, 2)
        compare(findChild(menu.contentItem, "headerLine1").text, "Vexilon 手机直播")
        verify(findChild(menu.contentItem, "headerLine2").text.indexOf(String(fixture.ownerId)) >= 0)
        // The live rows carry the names the help answers point to, in their order.
        const names = ["直播封面设计", "直播标题设计", "直播质量设置", "直播共享", "GPS定位管理"]
        for (let i = 0; i < names.length; ++i)
            compare(menu.livelist.itemAtIndex(i).modelData, names[i])

        // Each row sends its code, and again on a second tap; nothing stays selected.
        const rows = [
            [menu.mylist, 0, sET_MODIFYINFO],
            [menu.livelist, 0, sET_COVER], [menu.livelist, 1, sET_TITLE], [menu.livelist, 2, sET_QUALITY],
            [menu.livelist, 3, sET_SHARE], [menu.livelist, 4, sET_GPS],
            [menu.aboutlist, 0, sET_ABOUT], [menu.aboutlist, 1, sET_HELP],
        ]
        for (const [list, index, code] of rows) {
            fixture.clearSent()
            tapRow(list, index)
            verify(noRowSelected(menu), list.objectName + index + " cleared")
            tapRow(list, index)
            compare(fixture.setCodes, [code, code], list.objectName + " row " + index)
            verify(noRowSelected(menu))
        }
        compare(controller.panel("_setPanel"), menu, "the menu stays open beneath the panels")
    }

    function test_menu_seen_again_after_panel_closes() {
        createView()
        const menu = openMenu()
        const panels = [[menu.livelist, 2, "_liveQualityPanel"], [menu.livelist, 3, "_sharePanel"],
                        [menu.livelist, 4, "_gpsPanel"], [menu.aboutlist, 0, "_aboutPanel"],
                        [menu.aboutlist, 1, "_helpPanel"]]
        for (const [list, index, field] of panels) {
            for (let round = 0; round < 2; ++round) {
                const p = openFromMenu(menu, list, index, field)
                back(p)
                compare(controller.panel(field), null, field + " closed by its back button")
                compare(controller.panel("_setPanel"), menu)
                verify(menu.visible && noRowSelected(menu), "the menu unchanged, nothing selected")
            }
        }
    }

    function test_menu_rebuilt_on_each_opening() {
        createView()
        const first = openMenu()
        first.objectName = "seen before"
        controller.buttonBarChange(liveTab)
        compare(controller.panel("_setPanel"), null, "another tab removes the menu")
        const second = openMenu()
        verify(second.objectName !== "seen before", "a fresh menu")
        verify(noRowSelected(second))
    }

    function test_arrow_by_density() {
        const table = [[120, "arrow16"], [160, "arrow16"], [199, "arrow16"], [200, "arrow24"],
                       [240, "arrow24"], [279, "arrow24"], [280, "arrow32"], [320, "arrow32"], [480, "arrow32"]]
        for (const [dpi, picture] of table)
            compare(menuRules.arrowPicture(dpi), picture, dpi + " dpi")
    }

    function test_quality_badge_and_next_preview() {
        fixture.forgetStoredQuality()
        createView()
        const live = view.liveGroup
        verify(live, "the live group")
        const cam = live.controller
        tryCompare(cam, "qualityClass", "qualityHighClass")
        tryCompare(cam, "camWidth", 240)
        // Frames come in the sensor's orientation: the portrait 240 × 320 as 320 × 240.
        tryVerify(() => fixture.previewFrameSize(cam).width === 320, 5000, "frames at the high class")
        const menu = openMenu()

        let p = openFromMenu(menu, menu.livelist, 2, "_liveQualityPanel")
        compare(findChild(p.contentItem, "_statusLabel").text, "当前视频直播质量为:高清", "nothing stored: high")
        verify(findChild(p.contentItem, "radioHigh").checked)
        // A choice selected and not saved is dropped.
        press(findChild(p.contentItem, "radioLowRow"))
        verify(findChild(p.contentItem, "radioLow").checked)
        verify(!findChild(p.contentItem, "radioHigh").checked, "the choices exclude each other")
        back(p)
        compare(fixture.qualities, [])
        compare(cam.qualityClass, "qualityHighClass")
        p = openFromMenu(menu, menu.livelist, 2, "_liveQualityPanel")
        verify(findChild(p.contentItem, "radioHigh").checked)

        // Save: status, badge and the class in force; the running camera keeps its mode.
        press(findChild(p.contentItem, "radioLowRow"))
        const save = findChild(p.contentItem, "btModify")
        press(save)
        compare(findChild(p.contentItem, "_statusLabel").text, "当前视频直播质量为:低")
        compare(fixture.qualities, [1])
        compare(cam.qualityClass, "qualityLowClass")
        compare(cam.qualityRank, 1)
        compare(cam.camWidth, 240, "the running camera is not re-tuned")
        press(save)
        compare(fixture.qualities, [1, 1], "saving the class in force sends it again")
        back(p)

        p = openFromMenu(menu, menu.livelist, 2, "_liveQualityPanel")
        verify(findChild(p.contentItem, "radioLow").checked, "the stored class is selected")
        compare(findChild(p.contentItem, "_statusLabel").text, "当前视频直播质量为:低")
        back(p)

        // The next preview start captures at the low class: 150 × 200, 10 frames a second.
        controller.buttonBarChange(liveTab)
        tryCompare(cam, "previewActive", true)
        compare(cam.camWidth, 150)
        compare(cam.camHeight, 200)
        compare(cam.frameRate, 10)
        tryVerify(() => {
            const s = fixture.previewFrameSize(cam)
            return s.width === 200 && s.height === 150
        }, 5000, "the preview's frames come at the new size")

        // Middle has the same capture mode as low; high goes back to 240 × 320.
        const m2 = openMenu()
        p = openFromMenu(m2, m2.livelist, 2, "_liveQualityPanel")
        press(findChild(p.contentItem, "radioHighRow"))
        press(findChild(p.contentItem, "btModify"))
        back(p)
        compare(cam.qualityClass, "qualityHighClass")
        controller.buttonBarChange(liveTab)
        tryCompare(cam, "camWidth", 240)
        tryVerify(() => fixture.previewFrameSize(cam).width === 320, 5000)
    }

    function rowValue(panel, i) { return findChild(panel.contentItem, "gpsRow" + i).value }

    function test_gps_follows_the_screen_record() {
        createView()
        const menu = openMenu()
        const p = openFromMenu(menu, menu.livelist, 4, "_gpsPanel")
        compare(p._geoInfo, controller._geoLocationInfo, "the screen's own record, not a copy")
        // No position source: the record as it was at opening.
        compare(rowValue(p, 0), "不支持")
        compare(rowValue(p, 2), "0.000000°")
        compare(rowValue(p, 6), "尚未定位")

        verify(fixture.replayPosition(controller, 30.259924, 120.130393, 1.5, 8))
        compare(rowValue(p, 2), "30.259924°")
        compare(rowValue(p, 3), "120.130393°")
        compare(rowValue(p, 4), "8.0 米")
        compare(rowValue(p, 5), "1.5 米/秒")
        verify(rowValue(p, 6) !== "尚未定位")

        // A repeat of the same place is dropped, even with another speed and accuracy.
        verify(!fixture.replayPosition(controller, 30.259924, 120.130393, 9, 50))
        compare(rowValue(p, 5), "1.5 米/秒")
        compare(rowValue(p, 4), "8.0 米")
        verify(fixture.replayPosition(controller, 30.260100, 120.130393, 2, 5))
        compare(rowValue(p, 2), "30.260100°")
        compare(rowValue(p, 5), "2.0 米/秒")

        // A source that cannot tell its accuracy (the replayed log) gives no number to show.
        verify(fixture.replayPosition(controller, 30.260200, 120.130393, 2, NaN))
        compare(controller._geoLocationInfo._horizontalAccuracy, 0, "a number the room server takes")
        compare(rowValue(p, 4), "未知")

        back(p)
        verify(fixture.replayPosition(controller, 30.27, 120.14, 2, 5), "a reading after back touches no panel")
    }

    function test_share_address() {
        createView()
        let menu = openMenu()
        let p = openFromMenu(menu, menu.livelist, 3, "_sharePanel")
        const address = p._shareInput.text
        verify(/^http:\/\/127\.0\.0\.1:\d+\/live\/\d+$/.test(address), address)
        verify(address.endsWith("/live/" + fixture.ownerId), address)
        fixture.clearClipboard()
        press(findChild(p.contentItem, "btModify"))
        compare(fixture.clipboardText(), address)
        compare(findChild(p.contentItem, "_statusLabel").text, "直播地址已复制到剪贴板")
        back(p)

        // A sign-in reply without a share address: the field shows the ID alone.
        fixture.setShareUrl("")
        p = openFromMenu(menu, menu.livelist, 3, "_sharePanel")
        compare(p._shareInput.text, String(fixture.ownerId))
        back(p)
    }

    function test_help_paragraphs() {
        createView()
        const menu = openMenu()
        menu.aboutlist.itemAtIndex(1)
        tapRow(menu.aboutlist, 1)
        const p = controller.panel("_helpPanel")
        verify(p)
        const doc = p.controller._areaHelp
        compare(doc.count, 1, "nothing before the end of the slide-in")
        tryCompare(p, "slidIn", true)
        compare(doc.count, 33, "32 lines and the trailing empty paragraph")
        for (let i = 0; i < 32; ++i) {
            const text = doc.plainText(i)
            if (i % 3 === 2) {
                compare(text, "", "separator " + i)
            } else if (i % 3 === 0) {
                verify(text.startsWith((i / 3 + 1) + "、"), "question " + i + ": " + text)
            } else {
                verify(text.length > 0, "answer " + i)
            }
        }
        compare(doc.plainText(32), "")
        verify(doc.plainText(22).indexOf("我的视频空间") >= 0, "item 8: " + doc.plainText(22))
        // The settings answers name rows the menu really has.
        const rows = menu.livelist.model.concat(menu.mylist.model)
        for (let i = 1; i < 32; i += 3) {
            const answer = doc.plainText(i)
            if (answer.startsWith("设置=>"))
                verify(rows.indexOf(answer.substring(4)) >= 0, answer)
        }
        // The text scrolls to its end.
        p._areaHelp.positionViewAtEnd()
        tryVerify(() => p._areaHelp.atYEnd)
        back(p)
    }

    function test_about_suffix_data() {
        return [{ tag: "iPhone", android: false, suffix: " for IPhone" },
                { tag: "Android", android: true, suffix: " for 安卓" }]
    }
    function test_about_suffix(data) {
        fixture.setAndroidEdition(data.android)
        createView()
        const menu = openMenu()
        const p = openFromMenu(menu, menu.aboutlist, 0, "_aboutPanel")
        compare(p._osString, data.suffix)
        verify(findChild(p.contentItem, "aboutLine0").text.endsWith(data.suffix))
        for (let i = 1; i < 6; ++i)
            verify(findChild(p.contentItem, "aboutLine" + i).text.length > 0)
        back(p)
        compare(controller.panel("_aboutPanel"), null)
    }

    // A tap on a part of a panel that holds nothing to press stops at the panel: it does not
    // reach the menu's row that lies beneath it.
    function test_a_panel_keeps_taps_from_the_menu_beneath_data() {
        return [ { tag: "about over the help row", list: "aboutlist", index: 0, field: "_aboutPanel", under: ["aboutlist", 1] },
                 { tag: "gps over the cover row", list: "livelist", index: 4, field: "_gpsPanel", under: ["livelist", 0] },
                 { tag: "share over the about row", list: "livelist", index: 3, field: "_sharePanel", under: ["aboutlist", 0] } ]
    }
    function test_a_panel_keeps_taps_from_the_menu_beneath(data) {
        createView()
        const menu = openMenu()
        const p = openFromMenu(menu, menu[data.list], data.index, data.field)
        fixture.clearSent()
        const row = menu[data.under[0]].itemAtIndex(data.under[1])
        const at = row.mapToItem(tc, row.width / 2, row.height / 2)
        mousePress(tc, at.x, at.y)
        mouseRelease(tc, at.x, at.y)
        compare(fixture.setCodes, [], "the tap went through the panel to the menu")
        verify(noRowSelected(menu))
        compare(controller.panel(data.field), p, "the panel stays")
        back(p)
    }

    // A tap on the margin of my video space, over a ranking row of the video square beneath,
    // stops at my video space: it does not open the ranking.
    function test_a_list_panel_keeps_taps_from_the_square_beneath() {
        createView()
        const ctl = view.controller
        ctl.buttonBarChange(0)
        tryVerify(() => ctl.panel("_squarePanel"), 3000, "the video square")
        const square = ctl.panel("_squarePanel")
        const mine = findChild(square, "mylist")
        const ranks = findChild(square, "ranklist")
        tryVerify(() => mine.itemAtIndex(0) && ranks.itemAtIndex(1), 5000, "the square's rows")
        const rank = ranks.itemAtIndex(1)
        const window = tc.Window.window
        const at = rank.mapToItem(window.contentItem, 2, rank.height / 2)
        mouseClick(mine.itemAtIndex(0))
        tryVerify(() => ctl.panel("_mySpacePanel"), 3000, "my video space")
        const mySpace = ctl.panel("_mySpacePanel")
        const list = findChild(mySpace, "myList")
        verify(list.mapToItem(window.contentItem, 0, 0).x > at.x, "the point lies in the margin beside the list")
        mouseClick(window.contentItem, at.x, at.y)
        wait(300)
        compare(ctl.panel("_videoSpacePanel"), null, "the tap opened the ranking beneath")
        compare(ctl.panel("_mySpacePanel"), mySpace)
        findChild(mySpace, "btBack").pressed()
        tryCompare(ctl, "_preSelectIndex", 0)
    }
}
