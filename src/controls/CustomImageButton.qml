import QtQuick

// A button drawn as one picture with a drop shadow (CustomImageButtonSkin): `image` normally,
// `selectimage` while pressed, `disableimage` while disabled. `bdistance` picks the far set of
// shadow distances (for a button that stands out, like a slider's thumb) instead of the near
// one. `shadowRadius` rounds the shadow's corners (half the button's side: a round picture).
// It acts when pressed down (onPressed); `down` while pressed; `drag` is its pointer area's, so a slider can drag it.
Item {
    id: control
    property url image
    property url selectimage
    property url disableimage
    property bool bdistance: false
    property real scaleUI: 1
    property real shadowRadius: Math.min(width, height) / 2
    readonly property alias down: area.pressed
    readonly property alias hovered: area.containsMouse
    readonly property alias drag: area.drag
    readonly property alias skin: skin
    signal pressed()
    signal released()
    signal clicked()

    implicitWidth: 64 * scaleUI
    implicitHeight: 64 * scaleUI
    // A control with the keyboard focus is drawn above its neighbours.
    z: activeFocus ? 1 : 0

    Accessible.role: Accessible.Button
    Accessible.onPressAction: { control.pressed(); control.clicked() }
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) control.pressed() }
    // Turned off while held, the area loses the grab without a release and would stay
    // pressed, so that the next press never reached onPressed; hiding it for a moment ends
    // the held press (as in SkinButton).
    onEnabledChanged: {
        if (!enabled && area.pressed) {
            area.visible = false
            area.visible = true
        }
    }

    CustomImageButtonSkin {
        id: skin
        objectName: "skin"
        anchors.fill: parent
        host: control
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: control.enabled
        onPressed: control.pressed()
        onReleased: control.released()
        onClicked: control.clicked()
    }
}
