import QtQuick
import Vexilon.Catalogue
import Vexilon.Controls

// The video square behind the " 我的" tab: rankings, channels and the user's own videos.
// Loading starts when the entry animation has ended; a tapped row asks the broadcast screen
// for the matching panel.
Rectangle {
    id: panel
    objectName: "squarePanel"
    property real scaleUI: 1
    readonly property alias control: control
    color: "#eef3f9"
    clip: true

    SquarePanelControl { id: control }

    // Entry animation: the square fades in; its end starts the loading.
    opacity: 0
    NumberAnimation on opacity {
        id: entry
        from: 0
        to: 1
        duration: 180
        onFinished: control.load()
    }
    Component.onDestruction: control.release()

    component Heading: Text {
        width: parent ? parent.width : 0
        leftPadding: 28 * panel.scaleUI
        topPadding: 22 * panel.scaleUI
        bottomPadding: 10 * panel.scaleUI
        font.pixelSize: Math.max(1, 26 * panel.scaleUI)
        font.bold: true
        color: "#52667f"
    }
    component Spinner: BusySpinner {
        width: 56 * panel.scaleUI
        height: width
        x: (panel.width - width) / 2
    }

    Rectangle {
        id: titleBar
        width: parent.width
        height: 88 * panel.scaleUI
        color: "#1d5fa8"
        Text {
            anchors.centerIn: parent
            text: "视频广场"
            font.pixelSize: Math.max(1, 34 * panel.scaleUI)
            font.bold: true
            color: "white"
        }
    }

    Flickable {
        id: flick
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + 20 * panel.scaleUI
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flick.width

            Heading { text: "我的视频" }
            Spinner { objectName: "myStatus"; visible: control.myLoading }
            ListView {
                id: mylist
                objectName: "mylist"
                width: parent.width
                height: contentHeight
                interactive: false
                currentIndex: -1
                model: control.mylist
                delegate: SquarePanelInnerClass2 {
                    required property var modelData
                    required property int index
                    width: mylist.width
                    scaleUI: panel.scaleUI
                    label: modelData.label
                    onChosen: control.chooseMine(index)
                }
            }

            Heading { text: "视频排行" }
            Spinner { objectName: "rankStatus"; visible: control.rankLoading }
            ListView {
                id: ranklist
                objectName: "ranklist"
                width: parent.width
                height: contentHeight
                interactive: false
                currentIndex: -1
                model: control.ranklist
                delegate: SquarePanelInnerClass0 {
                    required property var modelData
                    required property int index
                    width: ranklist.width
                    scaleUI: panel.scaleUI
                    label: modelData.label
                    onChosen: control.chooseRank(index)
                }
            }

            Heading { text: "视频频道" }
            Spinner { objectName: "channelStatus"; visible: control.channelLoading }
            ListView {
                id: channellist
                objectName: "channellist"
                width: parent.width
                height: contentHeight
                interactive: false
                currentIndex: -1
                model: control.channellist
                delegate: SquarePanelInnerClass1 {
                    required property var modelData
                    required property int index
                    width: channellist.width
                    scaleUI: panel.scaleUI
                    label: modelData.label
                    onChosen: control.chooseChannel(index)
                }
            }
        }
    }
}
