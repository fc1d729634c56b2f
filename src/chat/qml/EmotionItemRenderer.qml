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
        // The cells follow the screen's width and height; the face stays round, at the
        // smaller of the two scales so that it fits its cell.
        width: 64 * Math.min(cell._scaleUIWidth, cell._scaleUIHeight)
        height: width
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
