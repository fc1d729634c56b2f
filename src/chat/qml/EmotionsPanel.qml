import QtQuick
import QtQuick.Controls
import Vexilon.Chat

// The emoticon picker: a grid of the thirty emoticons, built on its first display. A press
// on a cell announces the choice; the choice or a press outside closes the picker.
Popup {
    id: emotionsPanel
    objectName: "emotionsPanel"
    readonly property int emotionCount: control.emotionCount
    readonly property var emotions: control.emotions
    readonly property real _scaleUIWidth: (parent ? parent.width : 640) / 640
    readonly property real _scaleUIHeight: (parent ? parent.height : 920) / 920
    readonly property alias grid: grid

    padding: 0
    modal: false
    closePolicy: Popup.CloseOnPressOutside

    onAboutToShow: control.init()

    EmotionsPanelControl {
        id: control
        onCloseRequested: emotionsPanel.close()
    }

    function emotion_clickHandler(id) { control.emotion_clickHandler(id) }

    background: Rectangle {
        color: "#e6202830"
        radius: 12 * emotionsPanel._scaleUIWidth
        border.color: "#80ffffff"
    }

    contentItem: Item {
        GridView {
            id: grid
            objectName: "emotionGrid"
            anchors.fill: parent
            anchors.margins: 10 * emotionsPanel._scaleUIWidth
            interactive: contentHeight > height
            clip: true
            cellWidth: Math.floor(width / 6)
            cellHeight: 100 * emotionsPanel._scaleUIHeight
            model: emotionsPanel.emotions
            delegate: EmotionItemRenderer {
                required property var modelData
                width: grid.cellWidth
                height: grid.cellHeight
                emotionid: modelData.emotionid
                outerDocument: emotionsPanel
                _scaleUIWidth: emotionsPanel._scaleUIWidth
                _scaleUIHeight: emotionsPanel._scaleUIHeight
            }
        }
    }
}
