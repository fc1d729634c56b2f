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
    Repeater {
        model: para.pieces
        delegate: Item {
            id: cell
            required property var modelData
            readonly property bool picture: modelData.picture
            width: picture ? modelData.width * para.scaleUI : label.width
            height: picture ? modelData.height * para.scaleUI : Math.max(label.height, para.lineHeight)
            Text {
                id: label
                visible: !cell.picture
                text: cell.picture ? "" : cell.modelData.text
                color: cell.modelData.color || "#000000"
                font.pixelSize: (cell.modelData.fontSize > 0 ? cell.modelData.fontSize : para.viewFontSize) * para.scaleUI
                width: cell.modelData.block ? para.width : Math.min(implicitWidth, para.width)
                wrapMode: Text.WrapAnywhere
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                // Light and dark spans alike stay readable over the moving preview.
                style: Text.Outline
                styleColor: Qt.color(color).hslLightness > 0.5 ? "#a0000000" : "#d0ffffff"
            }
            Loader {
                active: cell.picture
                anchors.fill: parent
                sourceComponent: EmotionPicture { emotionid: cell.modelData.emotionid }
            }
        }
    }
    // An empty paragraph still takes one line.
    Item {
        visible: para.pieces.length === 0
        width: 1
        height: para.viewFontSize * para.scaleUI * 1.3
    }
}
