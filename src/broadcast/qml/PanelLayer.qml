import QtQuick
import Vexilon.Broadcast

// The broadcast screen's open panels: one Loader per row of the controller's openPanels, in
// opening order (the last opened on top), each filling the layer or, for the tabs' panels,
// the part above the button bar. Right after a panel is made the controller hands it what
// its routing row names.
Item {
    id: host
    required property MobileViewController controller
    property real scaleUI: 1
    // The band at the bottom that panels placed above the button bar leave free.
    property real barHeight: 0

    Repeater {
        model: host.controller.openPanels
        delegate: Loader {
            id: panelLoader
            required property int kind
            required property url panelUrl
            required property bool aboveBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.bottomMargin: aboveBar ? host.barHeight : 0
            source: panelUrl
            onLoaded: {
                if ("scaleUI" in item)
                    item.scaleUI = Qt.binding(() => host.scaleUI)
                host.controller.panelCreated(kind, item)
            }
            onStatusChanged: {
                if (status === Loader.Error)
                    host.controller.panelLoadFailed(kind, "see the QML engine's message above")
            }
        }
    }
}
