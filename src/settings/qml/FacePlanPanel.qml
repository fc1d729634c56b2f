import QtQuick
import Vexilon.Controls
import Vexilon.Settings

// The room's cover: take a still picture from the camera preview and upload it.
FullScreenPanel {
    id: panel
    objectName: "facePlanPanel"
    title: "直播封面设计"
    readonly property alias controller: ctl
    readonly property alias uic: uic
    readonly property alias _btSnap: _btSnap
    readonly property alias _btPublic: _btPublic
    readonly property alias _videoBuffer: _videoBuffer
    onBackPressed: ctl.back()
    onSlideInEnded: ctl.startPreview()

    FacePlanControl { id: ctl }
    // Handed over by the broadcast screen before the panel is shown.
    function setCam(index) { ctl.setCam(index) }

    Text {
        id: _upStatus
        objectName: "_upStatus"
        y: 20 * panel.scaleUI
        x: 30 * panel.scaleUI
        width: parent.width - 2 * x
        height: 60 * panel.scaleUI
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: ctl._upStatus
        color: "#0b2447"
        font.pixelSize: Math.max(1, 26 * panel.scaleUI)
    }
    // The preview area: portrait, the shape of the cover picture.
    Rectangle {
        id: uicFrame
        anchors.top: _upStatus.bottom
        anchors.topMargin: 16 * panel.scaleUI
        anchors.horizontalCenter: parent.horizontalCenter
        height: parent.height - y - 140 * panel.scaleUI
        width: Math.min(parent.width - 60 * panel.scaleUI, height * 3 / 4)
        color: "#000000"
        CoverPreview {
            id: uic
            objectName: "uic"
            anchors.fill: parent
            control: ctl
        }
        BusySpinner {
            id: _videoBuffer
            objectName: "_videoBuffer"
            anchors.centerIn: parent
            visible: ctl.busy
            width: 90 * panel.scaleUI
            height: width
            color: "#ffffff"
        }
    }
    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30 * panel.scaleUI
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 30 * panel.scaleUI
        SkinButton {
            id: _btSnap
            objectName: "_btSnap"
            scaleUI: panel.scaleUI
            width: 260 * panel.scaleUI
            // Not disabled through `enabled` (a press that disables its own button would keep it).
            readonly property bool active: ctl.snapEnabled
            opacity: active ? 1 : 0.5
            text: ctl.snapLabel
            onPressed: if (active) ctl.snap(Qt.size(uic.width, uic.height))
        }
        SkinButton {
            id: _btPublic
            objectName: "_btPublic"
            scaleUI: panel.scaleUI
            accent: true
            width: 260 * panel.scaleUI
            readonly property bool active: ctl.publicEnabled
            opacity: active ? 1 : 0.5
            text: "上传"
            onPressed: if (active) ctl.upload()
        }
    }
}
