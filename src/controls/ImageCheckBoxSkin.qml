import QtQuick
import Vexilon.Controls

// Draws an ImageCheckBox: its picture, then the label. The picture is the unselected one
// (shifted one pixel right and down while the pointer is over the control) or the selected one.
// Disabled states are drawn exactly like the enabled ones.
Item {
    id: skin
    required property Item host   // the ImageCheckBox
    property real pictureSize: 40
    readonly property string currentState: {
        const selected = host.checked
        let s = !host.enabled ? "disabled" : host.pressed ? "down" : host.hovered ? "over" : "up"
        return selected ? s + "AndSelected" : s
    }
    implicitWidth: picture.width + host._padding + labelDisplay.implicitWidth
    implicitHeight: Math.max(picture.height, labelDisplay.implicitHeight)

    Image {
        id: picture
        objectName: "picture"
        width: skin.pictureSize
        height: skin.pictureSize
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: offset
        readonly property bool selected: skin.host.checked
        readonly property real offset: skin.currentState === "over" ? 1 : 0
        x: offset
        source: SkinArtwork.picture(selected ? "Vexilon/Controls/images/check_select.png"
                                             : "Vexilon/Controls/images/check_unselect.png",
                                    skin.pictureSize / 40, Screen.devicePixelRatio)
        smooth: true
    }
    Text {
        id: labelDisplay
        objectName: "labelDisplay"
        x: skin.pictureSize + skin.host._padding
        anchors.verticalCenter: parent.verticalCenter
        text: skin.host.text
        font: skin.host.font
        color: "#1f2d3d"
    }
}
