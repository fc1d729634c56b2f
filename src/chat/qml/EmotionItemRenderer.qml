import QtQuick
import Vexilon.Chat

// One cell of the emoticon picker.
Item {
    id: cell
    property int emotionid: -1
    property var outerDocument: null
    property real _scaleUIWidth: 1
    property real _scaleUIHeight: 1
    // The three states look alike.
    state: "normal"
    states: [State { name: "normal" }, State { name: "hovered" }, State { name: "selected" }]

    EmotionPicture {
        id: emotion
        objectName: "emotion"
        emotionid: cell.emotionid
        anchors.centerIn: parent
        width: 64 * cell._scaleUIWidth
        height: 64 * cell._scaleUIHeight
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: cell.state = "hovered"
        onExited: cell.state = "normal"
        onPressed: {
            cell.state = "selected"
            if (cell.outerDocument)
                cell.outerDocument.emotion_clickHandler(cell.emotionid)
        }
    }
}
