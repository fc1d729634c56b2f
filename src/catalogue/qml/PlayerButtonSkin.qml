import QtQuick
import Vexilon.Controls

// The look shared by the player's picture buttons: one picture (`pictureName`, in the
// module's images at 1x or 2x as the size needs), eight states (up, over, down, disabled,
// each also "AndSelected"); the pointer over it lightens it, a press sinks it, disabled
// states are drawn at 50 % opacity.
Item {
    id: skin
    objectName: "buttonSkin"
    property Item host: parent
    property string pictureName
    anchors.fill: parent
    readonly property string currentState: {
        const s = !host.enabled ? "disabled" : host.down ? "down" : host.hovered ? "over" : "up"
        return host.selected ? s + "AndSelected" : s
    }
    opacity: host.enabled ? 1 : 0.5

    Image {
        id: picture
        objectName: "picture"
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
        scale: skin.currentState.startsWith("down") ? 0.9 : 1
        source: skin.pictureName === "" ? ""
                : SkinArtwork.picture("Vexilon/Catalogue/images/" + skin.pictureName + ".png", width / 64)
        sourceSize.width: width
        sourceSize.height: height
        smooth: true
    }
    Rectangle {
        anchors.fill: picture
        radius: width / 2
        color: "#ffffff"
        opacity: skin.currentState.startsWith("over") ? 0.14 : 0
    }
}
