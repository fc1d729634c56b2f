import QtQuick
import QtQuick.Templates as T

// The application's view stack, which holds one screen at a time. Its own file so that the
// window can show the start-up screen before the controls module behind it is loaded.
T.StackView {
    focus: true
    pushEnter: null
    pushExit: null
    popEnter: null
    popExit: null
    replaceEnter: null
    replaceExit: null

    // Puts `component` on the stack in place of everything on it, at once.
    function showOnly(component, properties) {
        replace(null, component, properties, T.StackView.Immediate)
    }
}
