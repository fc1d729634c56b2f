import QtQuick
import QtQuick.Window
import Vexilon.Controls

// A stored video's cover, loaded over HTTP off the UI thread and decoded at the size it is
// shown, with a busy indicator over it until the picture is ready (a cover that cannot be
// loaded leaves it turning).
Rectangle {
    id: cover
    property real scaleUI: 1
    property alias source: liveimage.source
    readonly property alias status: liveimage.status
    signal pressed()
    color: "#243447"
    clip: true

    Image {
        id: liveimage
        objectName: "liveimage"
        anchors.fill: parent
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(Math.ceil(cover.width * Math.max(1, Screen.devicePixelRatio)),
                            Math.ceil(cover.height * Math.max(1, Screen.devicePixelRatio)))
    }
    BusySpinner {
        objectName: "imageLoad"
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height) * 0.5
        height: width
        color: "#ffffff"
        visible: liveimage.status !== Image.Ready
    }
    MouseArea {
        anchors.fill: parent
        onPressed: cover.pressed()
    }
}
