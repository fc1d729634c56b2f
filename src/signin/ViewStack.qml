import QtQuick

// The application's view stack: it holds one screen at a time, sized to fill it, and shows
// the next one at once in its place. A screen that declares a `stackView` property is given
// the stack, through which it moves on: stackView.show(next, properties).
FocusScope {
    id: stack
    readonly property Item currentItem: shown
    readonly property int depth: shown ? 1 : 0
    property Item shown: null
    // A screen could not be made (its code, or a module it imports, failed to load): a fault
    // of the build, which the application reports and ends on.
    signal screenFailed(string reason)

    function clear() {
        const old = shown
        shown = null
        drop(old)
    }

    // Creates the screen from `item` (a Component, or the address of a screen's QML file) with
    // `properties` and shows it in place of the one on show; null (and that one stays, and
    // screenFailed is sent) when it cannot be created.
    function show(item, properties) {
        const component = item && typeof item.createObject === "function" ? item : Qt.createComponent(item)
        if (component.status !== Component.Ready) {
            screenFailed("cannot load the screen " + item + ": " + component.errorString())
            return null
        }
        const initial = Object.assign({ width: stack.width, height: stack.height }, properties || {})
        const screen = component.createObject(stack, initial)
        if (!screen) {
            screenFailed("cannot create the screen " + item + ": " + component.errorString())
            return null
        }
        screen.width = Qt.binding(() => stack.width)
        screen.height = Qt.binding(() => stack.height)
        if ("stackView" in screen) screen.stackView = stack
        const old = shown
        shown = screen
        screen.focus = true
        drop(old)
        return screen
    }
    function drop(screen) {
        if (!screen) return
        screen.visible = false
        screen.destroy()
    }
}
