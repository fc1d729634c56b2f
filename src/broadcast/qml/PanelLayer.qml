import QtQuick
import QtQuick.Controls
import Vexilon.Broadcast

// The broadcast screen's open panels: one Loader per row of the controller's openPanels, in
// opening order (the last opened on top), each filling the layer or, for the tabs' panels,
// the part above the button bar. A panel built on Popup (which lives in the window's overlay
// and cannot be anchored) gets the same box by bindings and is opened. Right after a panel
// is made the controller hands it what its routing row names.
Item {
    id: host
    required property MobileViewController controller
    property real scaleUI: 1
    // The band at the bottom that panels placed above the button bar leave free.
    property real barHeight: 0

    Repeater {
        model: host.controller.openPanels
        // A closed panel leaves the screen at once; its objects go a moment later.
        onItemRemoved: (index, loader) => {
            loader.visible = false
            if (loader.item instanceof Popup)
                loader.item.close()
        }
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
            // Made at its final size, so that it lays itself out once.
            Component.onCompleted: setSource(panelUrl, { width: host.width, height: panelHeight })
            readonly property real panelHeight: host.height - (aboveBar ? host.barHeight : 0)
            // Beneath the panel (the loaded item is stacked above it): a tap or a wheel turn
            // on a part of the panel that holds nothing to press, such as the margins beside
            // a list, stops here instead of reaching the panel or the screen under it.
            MouseArea {
                anchors.fill: parent
                onWheel: (wheel) => { wheel.accepted = true }
            }
            onLoaded: {
                if ("scaleUI" in item)
                    item.scaleUI = Qt.binding(() => host.scaleUI)
                if (item instanceof Popup) {
                    item.parent = host
                    item.x = 0
                    item.y = 0
                    item.width = Qt.binding(() => host.width)
                    item.height = Qt.binding(() => panelLoader.panelHeight)
                }
                host.controller.panelCreated(kind, item)
                if (item instanceof Popup)
                    item.open()
            }
            onStatusChanged: {
                if (status === Loader.Error)
                    host.controller.panelLoadFailed(kind, "see the QML engine's message above")
            }
        }
    }
}
