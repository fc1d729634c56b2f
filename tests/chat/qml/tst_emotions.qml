import QtQuick
import QtTest
import Vexilon.Chat

// The emoticon picker and the chat paragraph component.
TestCase {
    id: tc
    name: "Emotions"
    width: 640
    height: 920
    visible: true
    when: windowShown

    Component {
        id: pickerComponent
        Item {
            anchors.fill: parent
            property alias picker: picker
            property alias outside: outside
            Rectangle { id: outside; x: 0; y: 800; width: 640; height: 120; color: "gray" }
            EmotionsPanel { id: picker; x: 0; y: 0; width: 640; height: 600 }
        }
    }
    Component {
        id: paragraphComponent
        ChatParagraph { width: 300 }
    }

    Component {
        id: screenComponent
        Item {
            property alias picker: picker
            EmotionsPanel { id: picker; width: parent.width; height: parent.height }
        }
    }

    // On a screen of another shape than the design's the cells stretch, the faces do not.
    function test_the_faces_stay_round_on_any_screen_data() {
        return [ { tag: "640x920", w: 640, h: 920 }, { tag: "1080x1920", w: 1080, h: 1920 },
                 { tag: "360x640", w: 360, h: 640 }, { tag: "720x900", w: 720, h: 900 } ]
    }
    function test_the_faces_stay_round_on_any_screen(data) {
        const screen = createTemporaryObject(screenComponent, tc, { width: data.w, height: data.h })
        const picker = screen.picker
        picker.open()
        tryCompare(picker, "opened", true)
        tryCompare(picker.grid, "count", 30)
        const cell = cellAt(picker, 0)
        const face = findChild(cell, "emotion")
        verify(face.width > 0)
        compare(face.height, face.width)
        verify(face.width <= cell.width && face.height <= cell.height, "the face fits its cell")
        fuzzyCompare(face.width, 64 * Math.min(data.w / 640, data.h / 920), 0.01)
        picker.close()
    }

    function cellAt(picker, i) {
        picker.grid.positionViewAtIndex(i, GridView.Contain)
        return picker.grid.itemAtIndex(i)
    }

    function test_picker_choices_and_closing() {
        const host = createTemporaryObject(pickerComponent, tc)
        const picker = host.picker
        compare(picker.emotions.length, 0, "the grid is built on first display")
        emotionEvents.clear()

        picker.open()
        tryCompare(picker, "opened", true)
        tryCompare(picker.grid, "count", 30)
        const first = []
        for (let i = 0; i < 30; ++i) {
            const cell = cellAt(picker, i)
            verify(cell, "cell " + i)
            first.push(cell.emotionid)
        }
        compare(first, [...Array(30).keys()], "cells in number order")

        // One press sends exactly one event, numbered as the cell's place; the picker closes.
        const cell = cellAt(picker, 0)
        mousePress(cell, cell.width / 2, cell.height / 2)
        compare(emotionEvents.ids, [0])
        tryCompare(picker, "opened", false)

        // Opened again: the same thirty cells in the same order; a press outside closes it
        // and sends nothing.
        picker.open()
        tryCompare(picker, "opened", true)
        const second = []
        for (let i = 0; i < 30; ++i)
            second.push(cellAt(picker, i).emotionid)
        compare(second, first)
        const c29 = cellAt(picker, 29)
        mousePress(c29, c29.width / 2, c29.height / 2)
        compare(emotionEvents.ids, [0, 29])
        tryCompare(picker, "opened", false)

        picker.open()
        tryCompare(picker, "opened", true)
        mousePress(host.outside, 10, 10)
        mouseRelease(host.outside, 10, 10)
        tryCompare(picker, "opened", false)
        compare(emotionEvents.ids, [0, 29], "a press outside sends nothing")
    }

    function test_shared_decoding_and_animation() {
        const host = createTemporaryObject(pickerComponent, tc)
        host.picker.open()
        tryCompare(host.picker.grid, "count", 30)
        const decoded = emotionEvents.decoded
        verify(decoded >= 1)
        // The same emoticon in the chat takes no second decoding.
        const p = createTemporaryObject(paragraphComponent, tc,
            { pieces: [{ picture: true, emotionid: 0, width: 40, height: 40 }] })
        waitForRendering(p)
        compare(emotionEvents.decoded, decoded)
        const cell = cellAt(host.picker, 0)
        const picture = findChild(cell, "emotion")
        verify(picture)
        const frame = picture.frame
        tryVerify(() => picture.frame !== frame, 2000, "the picture plays")
    }

    function test_paragraph_wraps_with_inline_pictures() {
        const words = []
        for (let i = 0; i < 12; ++i)
            words.push({ picture: false, text: "word" + i + " ", color: "#FFFFFF", fontSize: 20 })
        words.splice(3, 0, { picture: true, emotionid: 5, width: 40, height: 40 })
        const p = createTemporaryObject(paragraphComponent, tc, { pieces: words })
        waitForRendering(p)
        verify(p.childrenRect.width <= 300, "stays within the view's width")
        verify(p.height > 40, "wraps onto more lines: " + p.height)
        // The picture stands in the line at 40 x 40 next to the text.
        let pic = null
        for (let i = 0; i < p.flow.children.length; ++i) {
            const c = p.flow.children[i]
            if (c.picture === true)
                pic = c
        }
        verify(pic)
        compare(pic.width, 40)
        compare(pic.height, 40)
        verify(pic.x > 0, "inline after the first words")
        // An empty paragraph still takes a line.
        const empty = createTemporaryObject(paragraphComponent, tc, { pieces: [] })
        verify(empty.height > 0)
    }

    // Dark spans (a system notice's black time and blue text) get a light backing where the
    // view asks for it; light ones keep their outline instead. No text is smaller than 13 px.
    function test_dark_spans_stand_on_a_light_backing_data() {
        const notice = [{ picture: false, text: " (09:05:03) ", color: "#000000", fontSize: 0 },
                        { picture: false, text: "【系统消息：你好】", color: "#0000ff", fontSize: 0 }]
        const chat = [{ picture: false, text: "【我】", color: "#5fff00", fontSize: 20 },
                      { picture: false, text: "你好", color: "#FFFFFF", fontSize: 20 }]
        return [
            { tag: "notice in the chat", pieces: notice, asks: true, backed: true },
            { tag: "notice elsewhere", pieces: notice, asks: false, backed: false },
            { tag: "chat message", pieces: chat, asks: true, backed: false },
            { tag: "empty paragraph", pieces: [], asks: true, backed: false },
        ]
    }
    function test_dark_spans_stand_on_a_light_backing(data) {
        const p = createTemporaryObject(paragraphComponent, tc,
                                        { pieces: data.pieces, backsDarkText: data.asks, scaleUI: 0.5625, viewFontSize: 18 })
        waitForRendering(p)
        const backing = findChild(p, "backing")
        compare(backing.visible, data.backed)
        for (let i = 0; i < p.flow.children.length; ++i) {
            const cell = p.flow.children[i]
            if (cell.text === undefined || !cell.visible) continue
            compare(cell.style, data.backed ? Text.Normal : Text.Outline, cell.text)
            verify(cell.font.pixelSize >= 13, cell.text + " " + cell.font.pixelSize)
            if (data.backed) {
                // Every cell lies on the backing.
                const at = cell.mapToItem(p, 0, 0)
                verify(at.x >= backing.x && at.x + cell.width <= backing.x + backing.width + 0.5, cell.text)
                verify(at.y >= backing.y && at.y + cell.height <= backing.y + backing.height + 0.5, cell.text)
            }
        }
    }

    // The WCAG contrast of two colours, from their relative luminance.
    function luminance(c) {
        const lin = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
    }
    function contrast(a, b) {
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }
    Component {
        id: overPreviewComponent
        // The chat band over the brightest and darkest parts of a moving preview.
        Item {
            width: 360
            height: 40
            property alias paragraph: paragraph
            Row {
                anchors.fill: parent
                Repeater {
                    model: ["#ffffff", "#ffff00", "#00ffff", "#0000ff", "#000000", "#ff00ff"]
                    Rectangle { required property string modelData; width: 60; height: 40; color: modelData }
                }
            }
            Rectangle { anchors.fill: parent; color: "#73000000" }
            ChatParagraph {
                id: paragraph
                y: 4
                width: 360
                scaleUI: 0.5625
                viewFontSize: 18
                backsDarkText: true
                pieces: [{ picture: false, text: " (09:05:03) ", color: "#000000", fontSize: 0 },
                         { picture: false, text: "【系统消息：房间连接被断开】", color: "#0000ff", fontSize: 0 }]
            }
        }
    }
    // Measured from the drawn pixels: each span's colour against everything drawn behind it
    // (the scene grabbed with the text itself hidden), over every bar of the preview.
    function test_a_notice_reads_over_the_preview_at_360_wide() {
        const scene = createTemporaryObject(overPreviewComponent, tc)
        waitForRendering(scene)
        const cells = []
        for (let i = 0; i < scene.paragraph.flow.children.length; ++i) {
            const cell = scene.paragraph.flow.children[i]
            if (cell.text !== undefined && cell.visible && cell.text.trim().length > 0)
                cells.push(cell)
        }
        verify(cells.length >= 2)
        for (const cell of cells)
            cell.opacity = 0
        waitForRendering(scene)
        const behind = grabImage(scene)
        for (const cell of cells) {
            verify(cell.font.pixelSize >= 13)
            const at = cell.mapToItem(scene, 0, 0)
            let worst = 21
            for (let y = Math.ceil(at.y); y < at.y + cell.height - 1; ++y)
                for (let x = Math.ceil(at.x); x < Math.min(at.x + cell.width - 1, scene.width); ++x)
                    worst = Math.min(worst, contrast(Qt.color(cell.color), behind.pixel(x, y)))
            verify(worst >= 4.5, cell.text + ": " + worst.toFixed(2) + ":1")
        }
    }

    Component {
        id: chatViewComponent
        ChatView { width: 360; height: 150; scaleUI: 0.5625; viewFontSize: 18; spacing: 2 }
    }
    // Scrolled to its end, the view shows no paragraph cut by its top edge; scrolled back by
    // the user, it shows what the scroll position gives.
    function test_the_end_of_the_chat_shows_no_half_line() {
        chatDocument.clear()
        const view = createTemporaryObject(chatViewComponent, tc, { model: chatDocument.model })
        for (let n = 0; n < 10; ++n) {
            chatDocument.addLine("第" + n + "行")
            view.scrollBottom()
        }
        waitForRendering(view)
        tryVerify(() => view.atYEnd)
        const cut = () => {
            const out = []
            for (let i = 0; i < view.count; ++i) {
                const item = view.itemAtIndex(i)
                if (item && item.opacity > 0 && item.y < view.contentY - 0.5 && item.y + item.height > view.contentY + 0.5)
                    out.push(i)
            }
            return out
        }
        verify(view.contentHeight > view.height, "more lines than the view holds")
        // The layout of this size puts the top edge through a paragraph.
        let through = false
        for (let i = 0; i < view.count; ++i) {
            const item = view.itemAtIndex(i)
            if (item && item.y < view.contentY - 0.5 && item.y + item.height > view.contentY + 0.5)
                through = true
        }
        verify(through, "the top edge lies inside a paragraph")
        compare(cut(), [])
        // The last line is on show.
        const last = view.itemAtIndex(view.count - 2)
        verify(last.opacity > 0 && last.y + last.height <= view.contentY + view.height + 0.5)

        view.contentY = view.contentY - 5
        verify(!view.atYEnd)
        for (let i = 0; i < view.count; ++i) {
            const item = view.itemAtIndex(i)
            if (item) compare(item.opacity, 1)
        }
    }
}
