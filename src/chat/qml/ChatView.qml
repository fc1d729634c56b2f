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
    // Dark notices get a light backing (see ChatParagraph).
    property bool backsDarkText: true
    delegate: ChatParagraph {
        pieces: model.pieces
        width: ListView.view.width
        scaleUI: view.scaleUI
        viewFontSize: view.viewFontSize
        backsDarkText: view.backsDarkText
        // At the end of the chat the paragraph that the top edge cuts through is left out
        // rather than shown in half (unless it is taller than the view itself).
        readonly property bool cutAtTop: y < view.contentY - 0.5 && y + height > view.contentY + 0.5
                                         && height <= view.height
        opacity: view.atYEnd && cutAtTop ? 0 : 1
    }

    // ScrollBottom: lay the view out at once, then scroll to the end of its content. The view
    // then stays at the end until the user moves it: paragraphs are measured only once they
    // are created, and dropping the oldest ones moves the origin, so the end the view was put
    // at can still shift by a little afterwards.
    property bool followsEnd: false
    function scrollBottom() {
        followsEnd = true
        forceLayout()
        positionViewAtEnd()
    }
    function keepAtEnd() {
        if (followsEnd && !moving) positionViewAtEnd()
    }
    onMovementStarted: followsEnd = false
    onContentHeightChanged: Qt.callLater(keepAtEnd)
    onOriginYChanged: Qt.callLater(keepAtEnd)
    onHeightChanged: Qt.callLater(keepAtEnd)
}
