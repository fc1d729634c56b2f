import QtQuick
import Vexilon.Catalogue
import Vexilon.Controls

// The frame of the two paged video lists: heading with the back button, the list `myList`,
// the next-page button `pagenext` below the rows and the loading group `updateStatus`.
// Loading starts when the entry animation has ended.
Rectangle {
    id: frame
    property real scaleUI: 1
    property string title
    property var control       // a paged list control
    property int panelCode     // PanelEvent sent by the back button
    property Component delegate
    color: "#eef3f9"
    clip: true

    // Entry animation: the panel slides in from the right; its end loads page 1.
    Item {
        id: content
        width: frame.width
        height: frame.height
        NumberAnimation on x {
            from: frame.width
            to: 0
            duration: 220
            easing.type: Easing.OutCubic
            onFinished: frame.control.load()
        }

        Rectangle {
            id: titleBar
            width: parent.width
            height: 96 * frame.scaleUI
            color: "#1d5fa8"
            SkinButton {
                id: btBack
                objectName: "btBack"
                scaleUI: frame.scaleUI
                x: 12 * frame.scaleUI
                width: 120 * frame.scaleUI
                height: 64 * frame.scaleUI
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: Math.max(1, 26 * frame.scaleUI)
                text: "返回"
                onPressed: CatalogueEvents.panelClosing(frame.panelCode)
            }
            Text {
                objectName: "panelTitle"
                x: btBack.x + btBack.width + 16 * frame.scaleUI
                width: parent.width - 2 * x
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: frame.title
                font.pixelSize: Math.max(1, 32 * frame.scaleUI)
                font.bold: true
                color: "white"
            }
        }

        ListView {
            id: myList
            objectName: "myList"
            anchors.top: titleBar.bottom
            anchors.topMargin: 12 * frame.scaleUI
            anchors.bottom: parent.bottom
            x: (parent.width - 600 * frame.scaleUI) / 2
            width: 600 * frame.scaleUI
            spacing: 0
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Rows that scroll out are reused for those that scroll in, instead of being
            // destroyed and made anew.
            reuseItems: true
            model: frame.control ? frame.control.myList : null
            delegate: frame.delegate
            footer: Item {
                width: myList.width
                height: pagenext.visible ? pagenext.height + 30 * frame.scaleUI : 0
                SkinButton {
                    id: pagenext
                    objectName: "pagenext"
                    scaleUI: frame.scaleUI
                    visible: frame.control ? frame.control.nextPageShown : false
                    anchors.centerIn: parent
                    width: 300 * frame.scaleUI
                    height: 70 * frame.scaleUI
                    font.pixelSize: Math.max(1, 28 * frame.scaleUI)
                    text: "下一页"
                    onPressed: frame.control.nextPage()
                }
            }
        }

        Column {
            id: updateStatus
            objectName: "updateStatus"
            visible: frame.control ? frame.control.loading : true
            anchors.centerIn: parent
            spacing: 16 * frame.scaleUI
            BusySpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 80 * frame.scaleUI
                height: width
            }
            Text {
                text: "正在加载视频列表..."
                font.pixelSize: Math.max(1, 26 * frame.scaleUI)
                color: "#52667f"
            }
        }
    }
}
