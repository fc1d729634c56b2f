import QtQuick
import QtMultimedia
import Vexilon.Catalogue

// The video player of the playback panel: the platform's media player (Qt Multimedia) with
// sound, dressed in CustomVideoPlayerSkin. Its condition is `playerState`; the skin's return
// button is announced as returnPressed().
Item {
    id: player
    objectName: "_historyvideo"
    property real scaleUI: 1
    property alias source: media.source
    readonly property alias fullScreen: playerState.fullScreen
    readonly property alias mediaPlayer: media
    readonly property alias playerState: playerState
    readonly property alias skin: skin
    signal returnPressed()

    function play() { media.play() }
    function stop() { media.stop() }
    // The full-screen button's action.
    function toggleFullScreen() { playerState.toggleFullScreen() }

    MediaPlayer {
        id: media
        objectName: "mediaPlayer"
        videoOutput: skin.videoDisplay
        audioOutput: AudioOutput {}
    }
    VideoPlayerState {
        id: playerState
        player: media
        enabled: player.enabled
    }
    CustomVideoPlayerSkin {
        id: skin
        anchors.fill: parent
        playerState: playerState
        scaleUI: player.scaleUI
        onReturnPressed: player.returnPressed()
    }
}
