import QtQuick
import QtTest
import Vexilon.Catalogue
import Vexilon.Controls

// The three catalogue panels against the development back end with its seeded catalogue:
// the newest ranking holds 25 videos, the landscape channel more than 20, the demo account 11.
Item {
    id: root
    width: 640
    height: 920

    Component { id: squareComponent; SquarePanel {} }
    Component { id: videoSpaceComponent; VideoSpacePanel {} }
    Component { id: mySpaceComponent; MySpacePanel {} }

    // Asks the web API itself, to see what the back end has stored.
    function api(command) {
        let result = null
        const xhr = new XMLHttpRequest()
        xhr.onreadystatechange = function() {
            if (xhr.readyState === XMLHttpRequest.DONE)
                result = xhr.status === 200 ? JSON.parse(xhr.responseText) : {}
        }
        xhr.open("POST", backend.jsonUrl + encodeURIComponent(JSON.stringify(command)))
        xhr.send()
        return function() { return result }
    }

    TestCase {
        id: tc
        name: "Catalogue"
        when: windowShown

        function initTestCase() {
            verify(backend.restart(), "the development back end did not start: " + backend.output)
        }

        function init() { backend.clearEvents() }

        function open(component, setup) {
            const panel = createTemporaryObject(component, root, {width: root.width, height: root.height, scaleUI: 1})
            verify(panel)
            if (setup) setup(panel)
            return panel
        }
        function rowsOf(panel) { return findChild(panel, "myList") }
        function delegateAt(list, i) {
            list.positionViewAtIndex(i, ListView.Contain)
            return list.itemAtIndex(i)
        }
        function waitApi(command) {
            const reply = root.api(command)
            tryVerify(() => reply() !== null, 5000)
            return reply()
        }
        function ownVideos() {
            const reply = waitApi({Tag: "GetHistoryVideo", roomid: String(backend.demoId), page: 1})
            const page2 = waitApi({Tag: "GetHistoryVideo", roomid: String(backend.demoId), page: 2})
            const all = []
            for (const r of [reply, page2])
                for (let i = 0; i < 10 && r[String(i)] !== undefined; ++i) all.push(r[String(i)])
            return all
        }

        function test_1_square_lists_and_own_row() {
            const square = open(squareComponent)
            tryCompare(findChild(square, "ranklist"), "count", 3, 5000)
            tryCompare(findChild(square, "channellist"), "count", 3, 5000)
            const mylist = findChild(square, "mylist")
            tryCompare(mylist, "count", 1, 5000)
            compare(findChild(mylist.itemAtIndex(0), "rowLabel").text, "11/1000")
            verify(!findChild(square, "rankStatus").visible)
            verify(!findChild(square, "channelStatus").visible)
            verify(!findChild(square, "myStatus").visible)

            // The same row tapped twice (after the panel it opened has gone) asks twice.
            const rank = findChild(square, "ranklist").itemAtIndex(0)
            // (Taps further apart than a double click, as a user's would be.)
            const apart = Qt.styleHints.mouseDoubleClickInterval + 50
            mousePress(rank)
            mouseRelease(rank)
            wait(apart)
            mousePress(rank)
            mouseRelease(rank)
            tryVerify(() => backend.squareEvents.length === 2)
            compare(backend.squareEvents[1].kind, 1)
            compare(backend.squareEvents[1].object.label, "最新视频")
            wait(apart)
            mousePress(mylist.itemAtIndex(0))
            mouseRelease(mylist.itemAtIndex(0))
            tryVerify(() => backend.squareEvents.length === 3)
            compare(backend.squareEvents[2].kind, 3)
            compare(backend.squareEvents[2].subKind, 11)
        }

        function test_2_ranking_pages_with_covers() {
            const panel = open(videoSpaceComponent, p => p.setChannel(1, "最新视频", 0))
            const list = rowsOf(panel)
            const pagenext = findChild(panel, "pagenext")
            verify(findChild(panel, "updateStatus").visible, "loading group shown at the opening")
            const expected = [10, 20, 25]
            for (let page = 0; page < 3; ++page) {
                tryCompare(list, "count", expected[page], 5000)
                verify(!findChild(panel, "updateStatus").visible)
                list.positionViewAtEnd()
                wait(50)
                const button = findChild(list.footerItem, "pagenext")
                compare(button.visible, page < 2, "next-page button after page " + (page + 1))
                if (page < 2) {
                    mousePress(button)
                    verify(!button.visible, "hidden from its press")
                    mouseRelease(button)
                }
            }
            // Rows alternate shades from 0 on each page; each row shows its own cover.
            compare(list.model.at(20)._color, 0)
            compare(list.model.at(21)._color, 1)
            list.positionViewAtBeginning()
            const first = list.itemAtIndex(0)
            const image = findChild(first, "liveimage")
            tryCompare(image, "status", Image.Ready, 5000)
            verify(!findChild(first, "imageLoad").visible)
            verify(image.source.toString().endsWith(".jpg"))
            compare(image.source.toString(), list.model.at(0)._videoUrl.slice(0, -4) + ".jpg")
            compare(image.sourceSize.width, Math.ceil(findChild(first, "liveimage").width))
            // A press on the row plays its video, exactly by its address.
            mousePress(first, 300, 60)
            compare(backend.playUrls.length, 1)
            compare(backend.playUrls[0], list.model.at(0)._videoUrl)
            mousePress(findChild(panel, "btBack"))
            compare(backend.panelCodes[0], 12)
        }

        function test_3_channel_with_more_than_two_pages() {
            const panel = open(videoSpaceComponent, p => p.setChannel(2, "风景", 1))
            tryCompare(rowsOf(panel), "count", 10, 5000)
            verify(panel.panelControl._numHistory > 20)
            compare(findChild(panel, "panelTitle").text, "风景")
        }

        function test_4_my_space_pages_by_the_count() {
            const panel = open(mySpaceComponent, p => p.setNum(11))
            const list = rowsOf(panel)
            tryCompare(list, "count", 10, 5000)
            list.positionViewAtEnd()
            wait(50)
            const button = findChild(list.footerItem, "pagenext")
            verify(button.visible)
            mousePress(button)
            tryCompare(list, "count", 11, 5000)
            verify(!button.visible)
            mousePress(findChild(panel, "btBack"))
            compare(backend.panelCodes[0], 10)
        }

        function test_5_hide_and_publish_change_the_stored_flag() {
            const panel = open(mySpaceComponent, p => p.setNum(11))
            const list = rowsOf(panel)
            tryCompare(list, "count", 10, 5000)
            let index = -1
            for (let i = 0; i < list.count && index < 0; ++i)
                if (list.model.at(i).publicLabel === "已公开") index = i
            verify(index >= 0, "a public video on page 1")
            const item = delegateAt(list, index)
            const id = list.model.at(index).info._videoID
            const button = findChild(item, "btPublic")
            mousePress(button)
            mouseRelease(button)
            tryCompare(button, "text", "已隐藏", 5000)
            compare(ownVideos().find(v => v.id === id)["public"], 0)
            mousePress(button)
            mouseRelease(button)
            tryCompare(button, "text", "已公开", 5000)
            compare(ownVideos().find(v => v.id === id)["public"], 1)
        }

        function test_6_delete_removes_the_row_and_lowers_the_square() {
            const square = open(squareComponent)
            const mylist = findChild(square, "mylist")
            tryCompare(mylist, "count", 1, 5000)
            const panel = open(mySpaceComponent, p => p.setNum(11))
            const list = rowsOf(panel)
            tryCompare(list, "count", 10, 5000)
            const id = list.model.at(0).info._videoID
            const item = list.itemAtIndex(0)
            mousePress(findChild(item, "btDelete"))
            verify(!item.enabled, "greyed at once")
            tryCompare(list, "count", 9, 5000)
            verify(list.model.at(0).info._videoID !== id)
            compare(findChild(mylist.itemAtIndex(0), "rowLabel").text, "10/1000")
            verify(ownVideos().every(v => v.id !== id), "gone from the back end")
        }

        function test_7_state_then_delete_before_either_reply() {
            const panel = open(mySpaceComponent, p => p.setNum(10))
            const list = rowsOf(panel)
            tryCompare(list, "count", 10, 5000)
            const row = list.model.at(1)
            const id = row.info._videoID
            // The rows' items are made on the list's next polish, after the count has grown.
            tryVerify(() => list.itemAtIndex(1), 2000, "row 1 laid out")
            const item = list.itemAtIndex(1)
            const before = row.publicLabel
            mousePress(findChild(item, "btPublic"))
            mouseRelease(findChild(item, "btPublic"))
            mousePress(findChild(item, "btDelete"))
            compare(row.pendingCount, 2)
            tryCompare(list, "count", 9, 5000)
            verify(ownVideos().every(v => v.id !== id))
            verify(before === "已公开" || before === "已隐藏")
        }

        function test_8_panel_closed_before_its_reply() {
            const panels = []
            for (let i = 0; i < 3; ++i) {
                panels.push(squareComponent.createObject(root, {width: root.width, height: root.height}))
                panels.push(videoSpaceComponent.createObject(root, {width: root.width, height: root.height}))
                panels.push(mySpaceComponent.createObject(root, {width: root.width, height: root.height}))
            }
            // Close them as their entry animations end and their requests go out (the unit
            // tests hold replies back to be sure of the order; here the real server answers).
            wait(200)
            for (const p of panels) p.destroy()
            wait(500)
            // The back end still answers a new panel.
            const square = open(squareComponent)
            tryCompare(findChild(square, "ranklist"), "count", 3, 5000)
        }
    }
}
