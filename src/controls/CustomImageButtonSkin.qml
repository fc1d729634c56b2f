import QtQuick

// Draws a CustomImageButton: its picture over a soft drop shadow. State by state:
//   up        `image`,        the base distance
//   over      the picture it had (`image`), one step further: it lifts towards the pointer
//   down      `selectimage`,  half the base: pressed towards its shadow
//   disabled  `disableimage`, no distance: it lies flat
// `bdistance` doubles every distance. Distances are design units times the host's scaleUI.
Item {
    id: skin
    required property Item host
    readonly property string currentState: !host.enabled ? "disabled" : host.down ? "down"
                                          : host.hovered ? "over" : "up"
    readonly property real baseDistance: (host.bdistance ? 4 : 2) * host.scaleUI
    readonly property real shadowDistance: currentState === "over" ? baseDistance * 1.5
                                         : currentState === "down" ? baseDistance / 2
                                         : currentState === "disabled" ? 0 : baseDistance
    readonly property url currentPicture: currentState === "down" && host.selectimage.toString() !== "" ? host.selectimage
                                        : currentState === "disabled" && host.disableimage.toString() !== "" ? host.disableimage
                                        : host.image

    // The shadow: two rounded layers, the wider one fainter, so that its edge is soft.
    Item {
        id: shadow
        objectName: "shadow"
        x: skin.shadowDistance
        y: skin.shadowDistance
        width: skin.width
        height: skin.height
        visible: skin.shadowDistance > 0
        Rectangle {
            anchors.fill: parent
            anchors.margins: -skin.shadowDistance / 2
            radius: skin.host.shadowRadius + skin.shadowDistance / 2
            color: "#000000"
            opacity: 0.14
        }
        Rectangle {
            anchors.fill: parent
            radius: skin.host.shadowRadius
            color: "#000000"
            opacity: 0.22
        }
    }
    Image {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        source: skin.currentPicture
        sourceSize.width: width
        sourceSize.height: height
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
