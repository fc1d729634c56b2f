import QtQuick
import QtTest
import Vexilon.Controls
import Vexilon.Catalogue

TestCase {
    id: testCase
    name: "PressButtons"
    when: windowShown
    visible: true
    width: 400
    height: 200

    // Wired as the screens wire their buttons: a press starts the work and turns the button
    // (or the form around it) off until the work has ended. One form for each of the
    // buttons that act on the press.
    component Form: Item {
        id: form
        width: 300
        height: 100
        property Item button
        property bool disableOnPress: true
        property bool disableForm: false
        property int presses: 0
        function buttonPressed() {
            form.presses += 1
            if (form.disableOnPress)
                (form.disableForm ? form : form.button).enabled = false
        }
    }
    Component {
        id: skinButtonForm
        Form {
            id: form
            button: skinButton
            SkinButton { id: skinButton; text: "登录"; onPressed: form.buttonPressed() }
        }
    }
    Component {
        id: imageButtonForm
        Form {
            id: form
            button: imageButton
            CustomImageButton { id: imageButton; width: 64; height: 64; onPressed: form.buttonPressed() }
        }
    }
    Component {
        id: playerButtonForm
        Form {
            id: form
            button: playerButton
            PlayerButton { id: playerButton; onPressed: form.buttonPressed() }
        }
    }
    readonly property var forms: [ { tag: "SkinButton", form: skinButtonForm },
                                   { tag: "CustomImageButton", form: imageButtonForm },
                                   { tag: "PlayerButton", form: playerButtonForm } ]
    function eachForm(cases) {
        const rows = []
        for (const f of forms) {
            for (const c of cases)
                rows.push(Object.assign({}, c, { tag: f.tag + ": " + c.tag, form: f.form }))
        }
        return rows
    }

    // The finger comes up while the button is off, or only after it is on again.
    function test_a_button_disabled_while_pressed_takes_the_next_press_data() {
        return eachForm([ { tag: "released while disabled", releaseBeforeEnabling: true, disableForm: false },
                          { tag: "released after enabling", releaseBeforeEnabling: false, disableForm: false },
                          { tag: "the form around it disabled", releaseBeforeEnabling: true, disableForm: true } ])
    }
    function test_a_button_disabled_while_pressed_takes_the_next_press(data) {
        const form = createTemporaryObject(data.form, testCase, { disableForm: data.disableForm })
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

    function test_a_disabled_button_ignores_presses_data() { return forms }
    function test_a_disabled_button_ignores_presses(data) {
        const form = createTemporaryObject(data.form, testCase)
        form.button.enabled = false
        mouseClick(form.button)
        compare(form.presses, 0)
        compare(form.button.down, false)
    }

    // A player button drawn 64 units wide takes taps 10 units around it (half the gap to its
    // neighbours in the player's bar), and none further out.
    function test_a_player_button_takes_taps_around_it_data() {
        return [ { tag: "left of it", x: -8, y: 32, taken: true },
                 { tag: "below it", x: 32, y: 64 + 8, taken: true },
                 { tag: "beyond the gap", x: 64 + 12, y: 32, taken: false } ]
    }
    function test_a_player_button_takes_taps_around_it(data) {
        const form = createTemporaryObject(playerButtonForm, testCase, { disableOnPress: false, x: 40, y: 40 })
        form.button.scaleUI = 1
        mouseClick(form.button, data.x, data.y)
        compare(form.presses, data.taken ? 1 : 0)
    }
}
