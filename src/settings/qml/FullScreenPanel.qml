import QtQuick
import QtQuick.Controls
import Vexilon.Controls

// The frame of a full-screen settings panel: it slides in from the right over the broadcast
// screen, with a title band holding the back button. Panels start their work on
// slideInEnded (the end of the entry animation), not on creation.
Popup {
    id: panel
    property real scaleUI: 1
    property string title
    // True from the end of the slide-in on.
    property bool slidIn: false
    readonly property real bandHeight: 96 * scaleUI
    default property alias body: bodyArea.data
    readonly property alias bodyArea: bodyArea
    signal slideInEnded()
    signal backPressed()

    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 0
    enter: Transition {
        NumberAnimation { property: "x"; from: panel.width; to: 0; duration: 220; easing.type: Easing.OutCubic }
    }
    onOpened: {
        slidIn = true
        slideInEnded()
    }

    background: Rectangle { color: "#eef3f9" }
    contentItem: Item {
        // Beneath everything of the panel: a tap or a wheel turn on a part of it that holds
        // nothing to press stops here. The panel is not modal, and without this the press
        // would go on to the settings menu (or the screen) that lies under it.
        MouseArea {
            objectName: "panelBlocker"
            anchors.fill: parent
            onWheel: (wheel) => { wheel.accepted = true }
        }
        Rectangle {
            id: band
            width: parent.width
            height: panel.bandHeight
            color: "#1d5fa8"
            Text {
                anchors.centerIn: parent
                width: parent.width - 2 * 150 * panel.scaleUI
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: panel.title
                color: "#ffffff"
                font.pixelSize: Math.max(1, 34 * panel.scaleUI)
                font.bold: true
            }
            SkinButton {
                objectName: "btBack"
                scaleUI: panel.scaleUI
                x: 16 * panel.scaleUI
                anchors.verticalCenter: parent.verticalCenter
                width: 130 * panel.scaleUI
                height: 64 * panel.scaleUI
                font.pixelSize: Math.max(1, 28 * panel.scaleUI)
                text: "返回"
                onPressed: panel.backPressed()
            }
        }
        Item {
            id: bodyArea
            anchors.top: band.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }
}
