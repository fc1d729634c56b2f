import QtQuick
import QtTest
import Vexilon.Controls

TestCase {
    id: testCase
    name: "ImageCheckBox"
    when: windowShown
    visible: true
    width: 400
    height: 200

    Component {
        id: boxComponent
        ImageCheckBox { text: "记住"; pictureSize: 40; _padding: 10 }
    }

    function picture(box) { return findChild(box, "picture") }

    function test_states_pick_the_picture_and_disabled_is_not_dimmed_data() {
        return [
            { tag: "up", checked: false, enabled: true, file: "check_unselect.png" },
            { tag: "disabled", checked: false, enabled: false, file: "check_unselect.png" },
            { tag: "upAndSelected", checked: true, enabled: true, file: "check_select.png" },
            { tag: "disabledAndSelected", checked: true, enabled: false, file: "check_select.png" },
        ]
    }
    function test_states_pick_the_picture_and_disabled_is_not_dimmed(data) {
        const box = createTemporaryObject(boxComponent, testCase, { checked: data.checked, enabled: data.enabled })
        const pic = picture(box)
        verify(String(pic.source).endsWith(data.file), String(pic.source))
        tryCompare(pic, "status", Image.Ready)
        compare(pic.opacity, 1)
        compare(box.opacity, 1)
        compare(findChild(box, "labelDisplay").opacity, 1)
        compare(pic.x, 0)
    }

    function test_pointer_over_shifts_only_the_unselected_picture() {
        const box = createTemporaryObject(boxComponent, testCase)
        const pic = picture(box)
        const restY = pic.y
        mouseMove(box, 5, box.height / 2)
        tryCompare(box, "hovered", true)
        compare(pic.x, 1)
        compare(pic.y, restY + 1)
        box.checked = true
        compare(pic.x, 0)
        compare(pic.y, restY)
        mouseMove(testCase, 390, 190)
    }

    function test_the_label_follows_the_picture_and_the_padding() {
        const box = createTemporaryObject(boxComponent, testCase)
        const label = findChild(box, "labelDisplay")
        compare(label.x, 40 + 10)
        compare(label.text, "记住")
        mouseClick(box)
        verify(box.checked)
    }
}
