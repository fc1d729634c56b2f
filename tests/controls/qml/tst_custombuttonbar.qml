import QtQuick
import QtTest
import Vexilon.Controls

TestCase {
    id: testCase
    name: "CustomButtonBar"
    when: windowShown
    visible: true
    width: 640
    height: 200

    function tabItems(scale) {
        return ["square", "live", "set"].map(n => ({
            icon: "image://artwork/" + n + ".png", selectedIcon: "image://artwork/" + n + "_select.png",
            padding: scale, label: n }))
    }

    // A bar wired as the broadcast screen wires it: a press makes the tab the current one.
    Component {
        id: barComponent
        CustomButtonBar {
            width: 600
            height: 98
            model: testCase.tabItems(1)
            selectedIndex: 1
            property var pressedTabs: []
            onTabPressed: (index) => { pressedTabs = pressedTabs.concat([index]); selectedIndex = index }
        }
    }

    function createBar(properties) {
        const bar = createTemporaryObject(barComponent, testCase, properties)
        tryCompare(tab(bar, 2), "x", 400)   // the row has laid its tabs out
        return bar
    }
    function tab(bar, i) { return findChild(bar, "tab" + i) }
    function logo(bar, i) { return String(findChild(tab(bar, i), "tabLogo").source) }
    function skinOf(bar, i) { return findChild(tab(bar, i), "tabLogo").parent.parent }
    function stops(bar, i) {
        const g = findChild(tab(bar, i), "background").gradient.stops
        return [String(g[0].color), String(g[1].color)]
    }

    function test_choosing_another_tab_swaps_the_pictures() {
        const bar = createBar({})
        compare(logo(bar, 1), "image://artwork/live_select.png")
        compare(logo(bar, 0), "image://artwork/square.png")
        mousePress(tab(bar, 2))
        compare(bar.pressedTabs, [2])
        compare(logo(bar, 1), "image://artwork/live.png")
        compare(logo(bar, 2), "image://artwork/set_select.png")
        compare(skinOf(bar, 2).currentState, "disabledAndSelected")
        verify(tab(bar, 1).enabled)
        mouseRelease(tab(bar, 2))
    }

    function test_the_current_tab_ignores_a_second_tap() {
        const bar = createBar({})
        mouseClick(tab(bar, 1))
        compare(bar.pressedTabs, [])
        compare(bar.selectedIndex, 1)
    }

    // The picture by state, with the tab's state made directly.
    function test_the_selected_picture_only_for_the_disabled_current_tab_data() {
        return [
            { tag: "disabledAndSelected", disableSelected: true, barEnabled: true, index: 1, logo: "live_select" },
            { tag: "upAndSelected", disableSelected: false, barEnabled: true, index: 1, logo: "live" },
            { tag: "up", disableSelected: true, barEnabled: true, index: 0, logo: "square" },
            { tag: "disabled", disableSelected: true, barEnabled: false, index: 0, logo: "square" },
            { tag: "disabledAndSelected", disableSelected: false, barEnabled: false, index: 1, logo: "live_select" },
        ]
    }
    function test_the_selected_picture_only_for_the_disabled_current_tab(data) {
        const bar = createBar(
                                          { disableSelected: data.disableSelected, enabled: data.barEnabled })
        compare(skinOf(bar, data.index).currentState, data.tag)
        compare(logo(bar, data.index), "image://artwork/" + data.logo + ".png")
    }

    function test_a_disabled_bar_dims_as_a_whole_and_its_tabs_not() {
        const bar = createBar({})
        const skin = tab(bar, 0).parent.parent
        compare(skin.opacity, 1)
        bar.enabled = false
        compare(skin.opacity, 0.5)
        for (let i = 0; i < 3; ++i) {
            compare(skinOf(bar, i).opacity, 1)
            compare(tab(bar, i).opacity, 1)
        }
        mouseClick(tab(bar, 0))
        compare(bar.pressedTabs, [])
    }

    function test_the_background_shading_follows_the_state() {
        const bar = createBar( { disableSelected: false })
        const up = stops(bar, 0)
        mouseMove(tab(bar, 0), 20, 20)
        tryCompare(skinOf(bar, 0), "currentState", "over")
        const over = stops(bar, 0)
        mousePress(tab(bar, 0), 20, 20)
        compare(skinOf(bar, 0).currentState, "downAndSelected")
        const downSelected = stops(bar, 0)
        mouseRelease(tab(bar, 0), 20, 20)
        compare(skinOf(bar, 0).currentState, "overAndSelected")
        const overSelected = stops(bar, 0)
        mouseMove(testCase, 630, 190)
        tryCompare(skinOf(bar, 0), "currentState", "upAndSelected")
        const upSelected = stops(bar, 0)
        const all = [up, over, downSelected, overSelected, upSelected].map(s => s.join())
        compare(new Set(all).size, all.length, all.join(" | "))
    }

    function test_values_follow_the_data_item() {
        const bar = createBar({})
        const picture = findChild(tab(bar, 0), "tabLogo")
        compare(picture.width, 44)
        const items = tabItems(0.5)
        items[0].icon = "image://artwork/other.png"
        bar.model = items
        compare(logo(bar, 0), "image://artwork/other.png")
        compare(findChild(tab(bar, 0), "tabLogo").width, 22)
        compare(findChild(tab(bar, 0), "label").text, "square")
    }

    function test_the_tab_takes_touches_as_a_whole_with_a_hand_cursor() {
        const bar = createBar({})
        const touch = findChild(tab(bar, 0), "touch")
        compare(touch.cursorShape, Qt.PointingHandCursor)
        // The area covers the whole tab, over its picture and label.
        compare(Qt.rect(touch.x, touch.y, touch.width, touch.height), Qt.rect(0, 0, 200, 98))
        const picture = findChild(tab(bar, 0), "tabLogo")
        const centre = picture.mapToItem(tab(bar, 0), picture.width / 2, picture.height / 2)
        compare(tab(bar, 0).childAt(centre.x, centre.y), touch)
        mousePress(tab(bar, 0), centre.x, centre.y)
        compare(bar.pressedTabs, [0])
        mouseRelease(tab(bar, 0), centre.x, centre.y)
        mousePress(tab(bar, 2), 2, 2)
        compare(bar.pressedTabs, [0, 2])
        mouseRelease(tab(bar, 2), 2, 2)
    }
}
