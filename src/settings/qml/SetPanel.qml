import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Vexilon.Settings

// The settings menu behind the "设置" tab: the logo and two header lines above three groups of
// rows (personal, live, about). A tapped row sends its SetEvent; the selection is cleared
// right after, so no row stays highlighted and a second tap sends again.
Popup {
    id: panel
    objectName: "setPanel"
    property real scaleUI: 1
    readonly property real _scaleUI: width / 640
    readonly property alias mylist: mylist
    readonly property alias livelist: livelist
    readonly property alias aboutlist: aboutlist
    // The rows' arrow is drawn 32 design units wide, like everything else of the menu scaled by
    // the screen's width (as the video square draws its rows' arrows). Its picture is the one
    // made for the density at which that many pixels are its natural size: arrow16 is 16
    // pixels at 160 dpi, so a drawn size of n pixels asks for 10 n dpi.
    readonly property real arrowShown: 32 * _scaleUI
    readonly property string arrow: ctl.arrowPicture(10 * arrowShown * Math.max(1, Screen.devicePixelRatio))

    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 0

    SetPanelControl { id: ctl }

    component SetPanelInnerClass: Rectangle {
        id: row
        required property string modelData
        required property int index
        readonly property ListView list: ListView.view
        objectName: list.objectName + "_row" + index
        width: list.width
        height: 76 * panel._scaleUI
        color: area.pressed ? "#dbe7f5" : "#ffffff"
        Text {
            x: 28 * panel._scaleUI
            anchors.verticalCenter: parent.verticalCenter
            text: row.modelData
            color: "#1f2d3d"
            font.pixelSize: Math.max(1, 28 * panel._scaleUI)
        }
        Image {
            objectName: "arrow"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 24 * panel._scaleUI
            width: panel.arrowShown
            height: panel.arrowShown
            smooth: true
            source: "images/" + panel.arrow + ".png"
        }
        Rectangle {
            visible: row.index > 0
            x: 28 * panel._scaleUI
            width: parent.width - x
            height: Math.max(1, panel._scaleUI)
            color: "#e1e8f0"
        }
        MouseArea {
            id: area
            anchors.fill: parent
            onPressed: row.list.currentIndex = row.index
        }
    }
    component Group: ListView {
        id: group
        signal rowChosen(int index)
        x: 24 * panel._scaleUI
        width: panel.width - 2 * x
        height: count * 76 * panel._scaleUI
        interactive: false
        currentIndex: -1
        highlightFollowsCurrentItem: false
        delegate: Component { SetPanelInnerClass {} }
        // A change of selection reports the row, then clears it; clearing reports nothing.
        onCurrentIndexChanged: {
            if (currentIndex < 0)
                return
            const chosen = currentIndex
            rowChosen(chosen)
            currentIndex = -1
        }
    }

    background: Rectangle { color: "#eef3f9" }
    contentItem: Flickable {
        clip: true
        contentWidth: width
        contentHeight: content.height + 24 * panel._scaleUI
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: content
            width: parent.width
            spacing: 20 * panel._scaleUI
            Item {
                width: parent.width
                height: 136 * panel._scaleUI
                Image {
                    id: logo
                    objectName: "logo96"
                    x: 32 * panel._scaleUI
                    anchors.verticalCenter: parent.verticalCenter
                    width: 96 * panel._scaleUI
                    height: width
                    sourceSize: Qt.size(width, height)
                    source: "images/logo96.svg"
                }
                Column {
                    anchors.left: logo.right
                    anchors.leftMargin: 24 * panel._scaleUI
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8 * panel._scaleUI
                    Text {
                        objectName: "headerLine1"
                        text: ctl.headerLine1
                        color: "#0b2447"
                        font.pixelSize: Math.max(1, 34 * panel._scaleUI)
                        font.bold: true
                    }
                    Text {
                        objectName: "headerLine2"
                        width: parent.width
                        elide: Text.ElideRight
                        text: ctl.headerLine2
                        color: "#4a5b70"
                        font.pixelSize: Math.max(1, 24 * panel._scaleUI)
                    }
                }
            }
            Group {
                id: mylist
                objectName: "mylist"
                model: ctl.mylistData
                onRowChosen: (index) => ctl.mylistChange(index)
            }
            Group {
                id: livelist
                objectName: "livelist"
                model: ctl.livelistData
                onRowChosen: (index) => ctl.livelistChange(index)
            }
            Group {
                id: aboutlist
                objectName: "aboutlist"
                model: ctl.aboutlistData
                onRowChosen: (index) => ctl.aboutlistChange(index)
            }
        }
    }
}
