import QtQuick
import Vexilon.Controls

// A check box drawn with two pictures (ImageCheckBoxSkin). `_padding` is the gap between the
// picture and the label, in pixels; `pictureSize` the picture's side. A click or the space key
// toggles it.
Item {
    id: control
    property real _padding: 8
    property real pictureSize: 40
    property bool checked: false
    property string text
    property font font
    readonly property bool pressed: area.pressed || spaceDown
    readonly property alias hovered: area.containsMouse
    property bool spaceDown: false
    signal toggled()
    signal clicked()

    implicitWidth: skin.implicitWidth
    implicitHeight: skin.implicitHeight
    width: implicitWidth
    height: implicitHeight
    activeFocusOnTab: true

    function toggle() {
        checked = !checked
        toggled()
    }

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: toggle()
    Accessible.onPressAction: toggle()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            spaceDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat && spaceDown) {
            spaceDown = false
            toggle()
            clicked()
            event.accepted = true
        }
    }

    ImageCheckBoxSkin {
        id: skin
        anchors.fill: parent
        host: control
        pictureSize: control.pictureSize
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            control.toggle()
            control.clicked()
        }
    }
}
