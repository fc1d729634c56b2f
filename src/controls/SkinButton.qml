import QtQuick

// The rounded button of the screens and dialogs. It acts when pressed down: use onPressed.
// `accent` picks the orange look of the main action; the others are blue. It takes no
// keyboard focus.
Item {
    id: control
    property real scaleUI: 1
    property bool accent: false
    property string text
    property font font
    readonly property alias down: area.pressed
    signal pressed()
    signal released()
    signal clicked()

    implicitWidth: Math.max(200 * scaleUI, label.implicitWidth + 48 * scaleUI)
    implicitHeight: 76 * scaleUI
    width: implicitWidth
    height: implicitHeight
    font.pixelSize: Math.max(1, 32 * scaleUI)

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: { control.pressed(); control.clicked() }
    // A button turned off while held (its press starts work that disables it) loses the
    // mouse grab without a release, and the mouse area would stay pressed: the next press
    // would then be no change of state and never reach onPressed. Hiding the area for a
    // moment ends the held press.
    onEnabledChanged: {
        if (!enabled && area.pressed) {
            area.visible = false
            area.visible = true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        readonly property color base: control.accent ? "#f08a24" : "#1d5fa8"
        color: control.down ? Qt.darker(base, 1.25) : base
        border.width: Math.max(1, 2 * control.scaleUI)
        border.color: Qt.darker(base, 1.15)
    }
    Text {
        id: label
        anchors.fill: parent
        leftPadding: 24 * control.scaleUI
        rightPadding: 24 * control.scaleUI
        text: control.text
        font: control.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onPressed: control.pressed()
        onReleased: control.released()
        onClicked: control.clicked()
    }
}
