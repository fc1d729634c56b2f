import QtQuick
import Vexilon.Chat

// One paragraph of the chat view: text wraps within the view's width, emoticon pictures
// stand inline in the line and play their animation.
Flow {
    id: para
    property var pieces: []
    property real scaleUI: 1
    property real viewFontSize: 20
    readonly property bool hasPicture: {
        for (let i = 0; i < pieces.length; ++i)
            if (pieces[i].picture)
                return true
        return false
    }
    readonly property real lineHeight: hasPicture ? 40 * scaleUI : 0

    spacing: 0
    // A paragraph is rebuilt whole when its pieces change, so every cell is one item: the
    // text itself, or an empty text of the picture's size that holds the picture.
    Repeater {
        model: para.pieces
        delegate: Text {
            id: cell
            required property var modelData
            readonly property bool picture: modelData.picture
            width: picture ? modelData.width * para.scaleUI
                           : modelData.block ? para.width : Math.min(implicitWidth, para.width)
            height: picture ? modelData.height * para.scaleUI : Math.max(implicitHeight, para.lineHeight)
            text: picture ? "" : modelData.text
            color: modelData.color || "#000000"
            font.pixelSize: (modelData.fontSize > 0 ? modelData.fontSize : para.viewFontSize) * para.scaleUI
            wrapMode: Text.WrapAnywhere
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            // Light and dark spans alike stay readable over the moving preview.
            style: Text.Outline
            styleColor: Qt.color(color).hslLightness > 0.5 ? "#a0000000" : "#d0ffffff"
            Component.onCompleted: {
                if (picture)
                    pictureComponent.createObject(cell, { emotionid: modelData.emotionid })
            }
        }
    }
    Component {
        id: pictureComponent
        EmotionPicture { anchors.fill: parent }
    }
    // An empty paragraph still takes one line.
    Item {
        visible: para.pieces.length === 0
        width: 1
        height: para.viewFontSize * para.scaleUI * 1.3
    }
}
