import QtQuick
import Vexilon.Catalogue
import Vexilon.Controls

// A row of my video space: the cover (pressed: play), the state button ("已公开"/"已隐藏",
// pressed: switch) and the delete button. A row whose delete is under way is greyed and
// takes no input.
Rectangle {
    id: item
    required property MyVideoRow row
    readonly property var info: row ? row.info : null
    property real scaleUI: 1
    width: info ? info._width : 0
    height: info ? info._height : 0
    color: info && info._color === 1 ? "#e4ecf6" : "#f8fbff"
    enabled: row ? row.rowEnabled : false
    opacity: enabled ? 1 : 0.4

    CoverPicture {
        id: cover
        x: 10 * item.scaleUI
        y: 10 * item.scaleUI
        height: item.height - 20 * item.scaleUI
        width: height * 4 / 3
        scaleUI: item.scaleUI
        source: item.info ? item.info._coverUrl : ""
        onPressed: item.row.coverPressed()
    }
    SkinButton {
        id: btPublic
        objectName: "btPublic"
        scaleUI: item.scaleUI
        width: 170 * item.scaleUI
        height: 64 * item.scaleUI
        x: btDelete.x - width - 16 * item.scaleUI
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: Math.max(1, 26 * item.scaleUI)
        text: item.row ? item.row.publicLabel : ""
        onPressed: item.row.statePressed()
    }
    SkinButton {
        id: btDelete
        objectName: "btDelete"
        scaleUI: item.scaleUI
        accent: true
        width: 130 * item.scaleUI
        height: 64 * item.scaleUI
        x: item.width - width - 14 * item.scaleUI
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: Math.max(1, 26 * item.scaleUI)
        text: "删除"
        onPressed: item.row.deletePressed()
    }
}
