import QtQuick

// Runs a screen's start-up work one frame after its creation: `ready` is emitted once, after
// the first frame that the window shows with `item` in it.
QtObject {
    id: later
    required property Item item
    property bool done: false
    signal ready()

    readonly property Connections _frames: Connections {
        target: later.done ? null : later.item.Window.window
        function onFrameSwapped() {
            if (later.done) return
            later.done = true
            later.ready()
        }
    }
}
