import QtQuick

// A ring of dots turning while `running`: the busy indicator of the screens.
Item {
    id: spinner
    property bool running: visible
    property color color: "#1d5fa8"
    implicitWidth: 96
    implicitHeight: 96

    Item {
        id: ring
        anchors.fill: parent
        Repeater {
            model: 8
            Rectangle {
                required property int index
                readonly property real angle: index * Math.PI / 4
                width: spinner.width * 0.16
                height: width
                radius: width / 2
                color: spinner.color
                opacity: 0.25 + 0.75 * index / 7
                x: spinner.width / 2 + Math.cos(angle) * spinner.width * 0.38 - width / 2
                y: spinner.height / 2 + Math.sin(angle) * spinner.height * 0.38 - height / 2
            }
        }
        RotationAnimator on rotation {
            running: spinner.running
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
