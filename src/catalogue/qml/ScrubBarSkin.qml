import QtQuick
import Vexilon.Controls
import Vexilon.Catalogue

// The scrub bar: a track, the loaded range over it, the played part, and the thumb (a
// CustomImageButton). Tapping the track seeks there at once; dragging the thumb shows the
// time at the thumb in a tip 34 units above it and seeks where it is let go. Disabled (no
// seekable video yet) it is drawn at 50 % opacity.
Item {
    id: bar
    required property VideoPlayerState playerState
    property real scaleUI: 1
    readonly property real thumbSize: 36 * scaleUI
    readonly property real trackLeft: thumbSize / 2
    readonly property real trackWidth: Math.max(0, width - thumbSize)
    readonly property bool dragging: thumb.down
    // The time under the thumb's centre while it is dragged.
    readonly property real dragTime: playerState.timeAt(dragProxy.x, trackWidth, playerState.duration)
    readonly property real shownTime: dragging ? dragTime : playerState.position
    readonly property alias thumb: thumb
    readonly property alias timeTip: timeTip
    readonly property alias track: track
    readonly property alias loadedRange: loadedRange
    readonly property alias playedArea: playedArea

    implicitHeight: 44 * scaleUI
    width: Math.max(60, implicitWidth)
    height: Math.max(14, implicitHeight)
    opacity: enabled ? 1 : 0.5

    function xAt(ms) {
        const d = playerState.duration
        return trackLeft + (d > 0 ? trackWidth * Math.min(Math.max(ms, 0), d) / d : 0)
    }

    ScrubBarTrackSkin {
        id: track
        objectName: "track"
        x: bar.trackLeft
        width: bar.trackWidth
        height: 10 * bar.scaleUI
        anchors.verticalCenter: parent.verticalCenter
    }
    Rectangle {
        id: loadedRange
        objectName: "loadedRange"
        x: bar.xAt(bar.playerState.loadedFrom)
        width: Math.max(0, bar.xAt(bar.playerState.loadedTo) - x)
        height: track.height
        anchors.verticalCenter: parent.verticalCenter
        radius: height / 2
        color: "#b8c2cf"
    }
    // The played part: the track's whole pill in the played colour, cut at the played time, so
    // that following the position moves a clip and redraws no rounded shape (the thumb covers
    // the cut).
    Item {
        id: playedArea
        objectName: "playedArea"
        x: bar.trackLeft
        width: Math.max(0, bar.xAt(bar.shownTime) - bar.trackLeft)
        height: track.height
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        Rectangle {
            width: bar.trackWidth
            height: parent.height
            radius: height / 2
            color: "#f08a24"
        }
    }
    MouseArea {
        id: trackArea
        objectName: "trackArea"
        anchors.fill: parent
        enabled: bar.enabled
        onPressed: (mouse) => bar.playerState.seek(bar.playerState.timeAt(mouse.x - bar.trackLeft, bar.trackWidth,
                                                                          bar.playerState.duration))
    }
    // What the drag moves: the thumb's centre on the track, 0 … trackWidth.
    Item { id: dragProxy; x: 0; y: 0 }
    CustomImageButton {
        id: thumb
        objectName: "thumb"
        width: bar.thumbSize
        height: bar.thumbSize
        scaleUI: bar.scaleUI
        anchors.verticalCenter: parent.verticalCenter
        x: (bar.dragging ? bar.trackLeft + dragProxy.x : bar.xAt(bar.playerState.position)) - width / 2
        enabled: bar.enabled
        bdistance: true
        image: SkinArtwork.picture("Vexilon/Catalogue/images/speakhsilderbt.png", width / 36)
        selectimage: SkinArtwork.picture("Vexilon/Catalogue/images/speakhsilderbt_down.png", width / 36)
        disableimage: SkinArtwork.picture("Vexilon/Catalogue/images/speakhsilderbt_disable.png", width / 36)
        drag.target: dragProxy
        drag.axis: Drag.XAxis
        drag.minimumX: 0
        drag.maximumX: bar.trackWidth
        drag.threshold: 0
        onPressed: dragProxy.x = bar.xAt(bar.playerState.position) - bar.trackLeft
        onReleased: bar.playerState.seek(bar.dragTime)
    }
    ScrubBarSkinInnerClass0 {
        id: timeTip
        objectName: "timeTip"
        scaleUI: bar.scaleUI
        visible: bar.dragging
        text: bar.playerState.timeText(bar.dragTime)
        x: thumb.x + thumb.width / 2 - width / 2
        y: thumb.y - 34 * bar.scaleUI
        z: 2
    }
}
