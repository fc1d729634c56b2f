import QtQuick
import Vexilon.Catalogue

// The signed-in user's stored videos, ten per page, each with its state and delete buttons.
VideoListFrame {
    id: panel
    objectName: "mySpacePanel"
    readonly property alias panelControl: mySpace
    title: "我的视频空间"
    control: MySpacePanelControl { id: mySpace; scale: panel.scaleUI }
    panelCode: CatalogueEvents.panelMySpace()
    delegate: MyVideoItem { scaleUI: panel.scaleUI }

    // Called by the broadcast screen before the panel is shown, with the own video count.
    function setNum(count) { mySpace.setNum(count) }
    Component.onDestruction: mySpace.release()
}
