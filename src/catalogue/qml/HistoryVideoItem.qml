import QtQuick
import Vexilon.Catalogue

// A row of a channel video list: the cover and three lines (title, owner, upload time) on
// the record's shade. A press anywhere on the row plays the video.
Rectangle {
    id: item
    property var info  // HistoryLiveInfo
    property real scaleUI: 1
    width: info ? info._width : 0
    height: info ? info._height : 0
    color: info && info._color === 1 ? "#e4ecf6" : "#f8fbff"

    MouseArea {
        anchors.fill: parent
        onPressed: CatalogueEvents.playHistory(item.info._videoUrl)
    }
    CoverPicture {
        id: cover
        x: 10 * item.scaleUI
        y: 10 * item.scaleUI
        height: item.height - 20 * item.scaleUI
        width: height * 4 / 3
        scaleUI: item.scaleUI
        source: item.info ? item.info._coverUrl : ""
        onPressed: CatalogueEvents.playHistory(item.info._videoUrl)
    }
    Column {
        x: cover.x + cover.width + 18 * item.scaleUI
        width: item.width - x - 10 * item.scaleUI
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4 * item.scaleUI
        Text {
            objectName: "titleLine"
            width: parent.width
            // A video stored without a title says so rather than leave a gap.
            readonly property bool untitled: !item.info || item.info._title === ""
            text: !item.info ? "" : untitled ? "(无标题)" : item.info._title
            elide: Text.ElideRight
            font.pixelSize: Math.max(1, 28 * item.scaleUI)
            font.bold: !untitled
            color: untitled ? "#7a8ca3" : "#1f2d3d"
        }
        Text {
            objectName: "ownerLine"
            width: parent.width
            text: item.info ? "主播: " + item.info._nick + "  房间 " + item.info._roomid : ""
            elide: Text.ElideRight
            font.pixelSize: Math.max(1, 22 * item.scaleUI)
            color: "#52667f"
        }
        Text {
            objectName: "uptimeLine"
            width: parent.width
            text: item.info ? item.info._uptime : ""
            elide: Text.ElideRight
            font.pixelSize: Math.max(1, 20 * item.scaleUI)
            color: "#7a8ca3"
        }
    }
}
