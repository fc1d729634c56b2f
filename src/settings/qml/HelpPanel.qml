import QtQuick
import Vexilon.Chat
import Vexilon.Settings

// Questions and answers on using the application, one paragraph per line, filled at the
// end of the slide-in.
FullScreenPanel {
    id: panel
    objectName: "helpPanel"
    title: "使用帮助"
    readonly property alias controller: ctl
    readonly property alias _areaHelp: _areaHelp
    onBackPressed: ctl.back()
    onSlideInEnded: ctl.fill()

    HelpPanelControl { id: ctl }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 24 * panel.scaleUI
        radius: 12 * panel.scaleUI
        color: "#ffffff"
        ListView {
            id: _areaHelp
            objectName: "_areaHelp"
            anchors.fill: parent
            anchors.margins: 20 * panel.scaleUI
            clip: true
            spacing: 6 * panel.scaleUI
            boundsBehavior: Flickable.StopAtBounds
            model: ctl._areaHelp
            delegate: ChatParagraph {
                pieces: model.pieces
                width: ListView.view.width
                scaleUI: panel.scaleUI
                viewFontSize: 24
            }
        }
    }
}
