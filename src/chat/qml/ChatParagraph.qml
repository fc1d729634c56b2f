import QtQuick
import Vexilon.Chat

// One paragraph of the chat view: text wraps within the view's width, emoticon pictures
// stand inline in the line and play their animation.
Item {
    id: para
    property var pieces: []
    property real scaleUI: 1
    property real viewFontSize: 20
    // Dark spans (the system notices' black time and blue text) stand on a light backing of
    // their own, so that they stay readable over a dark band and the moving preview.
    property bool backsDarkText: false
    // No text smaller than this many pixels, however narrow the screen.
    property real minimumPixelSize: 13
    readonly property alias flow: flow
    // By luma: pure blue counts as dark, although its HSL lightness is one half.
    function isLight(c) {
        const q = Qt.color(c)
        return 0.2126 * q.r + 0.7152 * q.g + 0.0722 * q.b > 0.5
    }
    readonly property bool hasPicture: {
        for (let i = 0; i < pieces.length; ++i)
            if (pieces[i].picture)
                return true
        return false
    }
    readonly property bool darkText: {
        let any = false
        for (let i = 0; i < pieces.length; ++i) {
            if (pieces[i].picture)
                continue
            if (isLight(pieces[i].color || "#000000"))
                return false
            any = true
        }
        return any
    }
    readonly property bool backed: backsDarkText && darkText
    readonly property real lineHeight: hasPicture ? 40 * scaleUI : 0
    readonly property real backingPadding: backed ? Math.max(3, 8 * scaleUI) : 0

    implicitHeight: flow.height
    height: implicitHeight

    Rectangle {
        id: backing
        objectName: "backing"
        visible: para.backed
        width: Math.min(para.width, flow.childrenRect.width + 2 * para.backingPadding)
        height: flow.height
        radius: Math.max(2, 6 * para.scaleUI)
        color: "#f2f6fa"
        opacity: 0.94
    }

    Flow {
        id: flow
        width: para.width
        leftPadding: para.backingPadding
        rightPadding: para.backingPadding
        topPadding: para.backed ? Math.max(1, 2 * para.scaleUI) : 0
        bottomPadding: topPadding
        spacing: 0
        // A paragraph is rebuilt whole when its pieces change, so every cell is one item: the
        // text itself, or an empty text of the picture's size that holds the picture.
        Repeater {
            model: para.pieces
            delegate: Text {
                id: cell
                required property var modelData
                readonly property bool picture: modelData.picture
                readonly property real room: para.width - flow.leftPadding - flow.rightPadding
                width: picture ? modelData.width * para.scaleUI
                               : modelData.block ? room : Math.min(implicitWidth, room)
                height: picture ? modelData.height * para.scaleUI : Math.max(implicitHeight, para.lineHeight)
                text: picture ? "" : modelData.text
                color: modelData.color || "#000000"
                font.pixelSize: Math.max(para.minimumPixelSize,
                                         (modelData.fontSize > 0 ? modelData.fontSize : para.viewFontSize) * para.scaleUI)
                wrapMode: Text.WrapAnywhere
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                // Light spans keep a dark outline over the moving preview; backed ones need none.
                style: para.backed ? Text.Normal : Text.Outline
                styleColor: para.isLight(color) ? "#a0000000" : "#d0ffffff"
                Component.onCompleted: {
                    if (picture)
                        pictureComponent.createObject(cell, { emotionid: modelData.emotionid })
                }
            }
        }
        // An empty paragraph still takes one line.
        Item {
            visible: para.pieces.length === 0
            width: 1
            height: Math.max(para.minimumPixelSize, para.viewFontSize * para.scaleUI) * 1.3
        }
    }
    Component {
        id: pictureComponent
        EmotionPicture { anchors.fill: parent }
    }
}
