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
        for (let i = 0; i < p.children.length; ++i) {
            const c = p.children[i]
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
}
