import QtQuick
import QtTest
import Vexilon.Controls

TestCase {
    id: testCase
    name: "SkinButton"
    when: windowShown
    visible: true
    width: 400
    height: 200

    // Wired as the sign-in screens wire their buttons: a press starts the work and turns the
    // button (or the form around it) off until the work has ended.
    Component {
        id: formComponent
        Item {
            id: form
            width: 300
            height: 100
            property alias button: button
            property bool disableOnPress: true
            property bool disableForm: false
            property int presses: 0
            SkinButton {
                id: button
                text: "登录"
                onPressed: {
                    form.presses += 1
                    if (form.disableOnPress)
                        (form.disableForm ? form : button).enabled = false
                }
            }
        }
    }

    // The finger comes up while the button is off, or only after it is on again.
    function test_a_button_disabled_while_pressed_takes_the_next_press_data() {
        return [ { tag: "released while disabled", releaseBeforeEnabling: true, disableForm: false },
                 { tag: "released after enabling", releaseBeforeEnabling: false, disableForm: false },
                 { tag: "the form around it disabled", releaseBeforeEnabling: true, disableForm: true } ]
    }
    function test_a_button_disabled_while_pressed_takes_the_next_press(data) {
        const form = createTemporaryObject(formComponent, testCase, { disableForm: data.disableForm })
        const button = form.button
        const disabled = data.disableForm ? form : button
        mousePress(button)
        compare(form.presses, 1)
        verify(!button.enabled)
        compare(button.down, false)   // a button that is off is not drawn pressed
        if (data.releaseBeforeEnabling)
            mouseRelease(button)
        disabled.enabled = true
        if (!data.releaseBeforeEnabling)
            mouseRelease(button)
        compare(button.down, false)
        form.disableOnPress = false
        mousePress(button)
        compare(form.presses, 2)
        compare(button.down, true)
        mouseRelease(button)
        compare(button.down, false)
        mouseClick(button)
        compare(form.presses, 3)
    }

    function test_a_disabled_button_ignores_presses() {
        const form = createTemporaryObject(formComponent, testCase)
        form.button.enabled = false
        mouseClick(form.button)
        compare(form.presses, 0)
        compare(form.button.down, false)
    }
}
