import QtQuick
import Vexilon.Catalogue

// The stored videos of one ranking or channel, ten per page.
VideoListFrame {
    id: panel
    objectName: "videoSpacePanel"
    readonly property alias panelControl: videoSpace
    title: videoSpace._panelTitle
    control: VideoSpacePanelControl { id: videoSpace; scale: panel.scaleUI }
    panelCode: CatalogueEvents.panelVideoSpace()
    delegate: HistoryVideoItem {
        required property var row
        info: row
        scaleUI: panel.scaleUI
    }

    // Called by the broadcast screen before the panel is shown.
    function setChannel(id, title, kind) { videoSpace.setChannel(id, title, kind) }
    Component.onDestruction: videoSpace.release()
}
