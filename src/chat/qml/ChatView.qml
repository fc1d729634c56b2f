import QtQuick
import Vexilon.Chat

// txt_vd: the room chat view, one paragraph per shown message plus the empty last one.
ListView {
    id: view
    property real scaleUI: 1
    property real viewFontSize: 20
    clip: true
    spacing: 4 * scaleUI
    boundsBehavior: Flickable.StopAtBounds
    delegate: ChatParagraph {
        pieces: model.pieces
        width: ListView.view.width
        scaleUI: view.scaleUI
        viewFontSize: view.viewFontSize
    }

    // ScrollBottom: lay the view out at once, then scroll to the end of its content.
    function scrollBottom() {
        forceLayout()
        positionViewAtEnd()
    }
}
