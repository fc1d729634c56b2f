import QtQuick
import Vexilon.Catalogue

// The playback panel: one stored video in the video player, from the address it is handed,
// starting at once in full-screen mode. The return button (or the Back key) leaves full
// screen if need be and announces the panel's closing; the broadcast screen removes it, which
// ends playback and releases the player.
FocusScope {
    id: panel
    objectName: "PlayHistoryPanel"
    property real scaleUI: 1
    readonly property alias _historyvideo: player

    VideoPlayer {
        id: player
        x: 0
        y: 0
        width: panel.width
        height: panel.height
        scaleUI: panel.scaleUI
        onReturnPressed: panel.returnHandle()
    }

    // Called by the broadcast screen right after it has shown the panel.
    function setPlayUrl(url) {
        player.source = url            // the address as the video entry gave it
        player.play()
        if (!player.fullScreen)
            player.toggleFullScreen()  // as a press on the full-screen button
        panel.forceActiveFocus()
    }

    function returnHandle() {
        if (player.fullScreen)
            player.toggleFullScreen()
        CatalogueEvents.panelClosing(CatalogueEvents.panelHistoryVideoPlay())
    }

    // Back leaves the player (Escape stands in for it on a desktop).
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape) {
            event.accepted = true
            panel.returnHandle()
        }
    }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape)
            event.accepted = true
    }
    onVisibleChanged: if (!visible) player.stop()
}
