import QtQuick
import QtTest
import Vexilon.Controls

TestCase {
    id: testCase
    name: "AlertPanel"
    when: windowShown
    visible: true
    width: 640
    height: 920

    property var answers: []
    Connections {
        target: QuitProbe
        function onAnswered(quit) { testCase.answers.push(quit) }
    }

    Component {
        id: panelComponent
        AlertPanel { width: 540 }
    }

    function init() { answers = [] }

    function test_each_button_answers_on_press_and_closes_data() {
        return [ { tag: "confirm", button: "confirmButton", quit: true },
                 { tag: "cancel", button: "cancelButton", quit: false } ]
    }
    function test_each_button_answers_on_press_and_closes(data) {
        const panel = createTemporaryObject(panelComponent, testCase)
        panel.open()
        tryCompare(panel, "opened", true)
        compare(findChild(panel.contentItem, "alertTitle").text, "注意")
        const button = findChild(panel.contentItem, data.button)
        const at = button.mapToItem(testCase, button.width / 2, button.height / 2)
        mousePress(button)
        // Pressed down, not yet released: the answer is out and the panel is closing.
        compare(answers, [data.quit])
        tryCompare(panel, "visible", false)
        mouseRelease(testCase, at.x, at.y)
        compare(answers.length, 1)
    }
}
