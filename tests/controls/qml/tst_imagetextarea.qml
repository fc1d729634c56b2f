import QtQuick
import QtTest
import Vexilon.Controls

TestCase {
    id: testCase
    name: "ImageTextArea"
    when: windowShown
    visible: true
    width: 500
    height: 300

    Component {
        id: areaComponent
        ImageTextArea { width: 300; height: 120; placeholderText: "标题"; font.pixelSize: 20 }
    }

    // Counts the change notifications of `props` on `target`: the writes that reached it.
    Component {
        id: writeCounterComponent
        QtObject {
            required property QtObject target
            property var counts: ({})
            function track(props) {
                for (const p of props) {
                    counts[p] = 0
                    const name = p
                    target[p + "Changed"].connect(() => { counts[name] += 1 })
                }
            }
        }
    }

    function part(area, name) { return findChild(area, name) }

    function test_border_decides_shadow_insets_and_prompt_data() {
        return [
            { tag: "bordered", borderVisible: true, inset: 1, promptW: 298, promptH: 118 },
            { tag: "borderless", borderVisible: false, inset: 0, promptW: 299, promptH: 119 },
        ]
    }
    function test_border_decides_shadow_insets_and_prompt(data) {
        const area = createTemporaryObject(areaComponent, testCase, { borderVisible: data.borderVisible })
        compare(part(area, "shadow").visible, data.borderVisible)
        compare(part(area, "border").visible, data.borderVisible)
        for (const name of ["bgFill", "textScroller"]) {
            const item = part(area, name)
            compare(Qt.rect(item.x, item.y, item.width, item.height),
                    Qt.rect(data.inset, data.inset, 300 - 2 * data.inset, 120 - 2 * data.inset), name)
        }
        const prompt = area.promptDisplay
        verify(prompt.visible)
        compare(Qt.rect(prompt.x, prompt.y, prompt.width, prompt.height), Qt.rect(1, 1, data.promptW, data.promptH))
        // The border follows a change of the style at once, both ways.
        area.borderVisible = !data.borderVisible
        compare(part(area, "shadow").visible, !data.borderVisible)
        compare(prompt.width, data.borderVisible ? 299 : 298)
    }

    function test_border_colour_and_alpha_reach_the_border() {
        const area = createTemporaryObject(areaComponent, testCase, { borderColor: "#ff0000", borderAlpha: 0.25 })
        const c = part(area, "border").border.color
        fuzzyCompare(c.r, 1, 0.01)
        fuzzyCompare(c.g, 0, 0.01)
        fuzzyCompare(c.a, 0.25, 0.01)
    }

    function test_states_prompt_and_half_opacity_when_disabled_data() {
        return [
            { tag: "normalWithPrompt", text: "", enabled: true, prompt: true, opacity: 1 },
            { tag: "normal", text: "直播", enabled: true, prompt: false, opacity: 1 },
            { tag: "disabledWithPrompt", text: "", enabled: false, prompt: true, opacity: 0.5 },
            { tag: "disabled", text: "直播", enabled: false, prompt: false, opacity: 0.5 },
        ]
    }
    function test_states_prompt_and_half_opacity_when_disabled(data) {
        const area = createTemporaryObject(areaComponent, testCase, { text: data.text, enabled: data.enabled })
        compare(area.currentState, data.tag)
        compare(area.promptDisplay.visible, data.prompt)
        compare(part(area, "imageTextAreaSkin").opacity, data.opacity)
    }

    function test_typing_hides_the_prompt_and_reaches_the_area() {
        const area = createTemporaryObject(areaComponent, testCase)
        area.forceActiveFocus()
        verify(area.textDisplay.activeFocus)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        compare(area.text, "ab")
        compare(area.currentState, "normal")
        verify(!area.promptDisplay.visible)
        area.text = ""
        compare(area.textDisplay.text, "")
        compare(area.currentState, "normalWithPrompt")
    }

    // What the area hands on to its text display and its prompt, and how many writes reach each.
    function test_styles_reach_display_and_prompt_only_where_they_differ_data() {
        return [
            { tag: "new left padding", set: { leftPadding: 17 }, expect: { leftPadding: 17 },
              writes: { leftPadding: 1, topPadding: 0, rightPadding: 0, bottomPadding: 0 } },
            { tag: "left padding the display already has", set: { leftPadding: 6 }, expect: { leftPadding: 6 },
              writes: { leftPadding: 0, topPadding: 0, rightPadding: 0, bottomPadding: 0 } },
            { tag: "padding reaches the four sides", set: { padding: 9 },
              expect: { leftPadding: 9, topPadding: 9, rightPadding: 9, bottomPadding: 9 },
              writes: { leftPadding: 1, topPadding: 1, rightPadding: 1, bottomPadding: 1 } },
            { tag: "padding after an own left padding", set: { leftPadding: 20, padding: 9 },
              expect: { leftPadding: 20, topPadding: 9 },
              writes: { leftPadding: 1, topPadding: 1, rightPadding: 1, bottomPadding: 1 } },
            { tag: "line breaking", set: { wrapMode: Text.NoWrap }, expect: { wrapMode: Text.NoWrap },
              writes: { wrapMode: 1, verticalAlignment: 0, leftPadding: 0 } },
            { tag: "line breaking already in place", set: { wrapMode: Text.Wrap }, expect: { wrapMode: Text.Wrap },
              writes: { wrapMode: 0 } },
            { tag: "vertical alignment", set: { verticalAlignment: Text.AlignVCenter },
              expect: { verticalAlignment: Text.AlignVCenter }, writes: { verticalAlignment: 1, wrapMode: 0 } },
            { tag: "border does not touch the paddings", set: { borderVisible: false }, expect: { leftPadding: 6 },
              writes: { leftPadding: 0, topPadding: 0, rightPadding: 0, bottomPadding: 0 } },
        ]
    }
    function test_styles_reach_display_and_prompt_only_where_they_differ(data) {
        const area = createTemporaryObject(areaComponent, testCase)
        const watched = Object.keys(data.writes)
        const counters = [area.textDisplay, area.promptDisplay].map(target => {
            const counter = createTemporaryObject(writeCounterComponent, testCase, { target: target })
            counter.track(watched)
            return counter
        })
        for (const key of Object.keys(data.set))
            area[key] = data.set[key]
        for (const target of [area.textDisplay, area.promptDisplay])
            for (const key of Object.keys(data.expect))
                compare(target[key], data.expect[key], target.objectName + "." + key)
        for (const counter of counters)
            for (const key of watched)
                compare(counter.counts[key], data.writes[key], counter.target.objectName + " writes of " + key)
    }
}
