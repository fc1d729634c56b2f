import QtQuick

// A button of the player's control bar. It acts when pressed down (onPressed); `selected` is
// the toggle's second state (the play/pause toggle while playing). Its look is the skin
// placed inside it. It takes the keyboard focus by tab and acts on the space key; while it
// has the focus it is drawn above its neighbours.
Item {
    id: button
    property bool selected: false
    property real scaleUI: 1
    readonly property alias down: area.pressed
    readonly property alias hovered: area.containsMouse
    signal pressed()

    width: 64 * scaleUI
    height: 64 * scaleUI
    activeFocusOnTab: true
    z: activeFocus ? 1 : 0
    Accessible.role: Accessible.Button
    Accessible.onPressAction: button.pressed()
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) button.pressed() }
    // Turned off while held, the area loses the grab without a release and would stay
    // pressed, so that the next press never reached onPressed; hiding it for a moment ends
    // the held press (as in SkinButton).
    onEnabledChanged: {
        if (!enabled && area.pressed) {
            area.visible = false
            area.visible = true
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        // The touch area takes half the 20-unit gap to each neighbour as well: drawn 64 units
        // wide, a button on a 360-pixel screen would otherwise be a 36-pixel target.
        anchors.margins: -10 * button.scaleUI
        hoverEnabled: true
        enabled: button.enabled
        onPressed: button.pressed()
    }
}
