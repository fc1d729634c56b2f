import QtQuick
import QtQuick.Controls
import QtMultimedia
import Vexilon.Controls
import Vexilon.Catalogue

// The player's own skin. Its state (`currentState`) is the player's, one of sixteen:
// uninitialized, loading, ready, playing, paused, buffering, playbackError, disabled, each
// also "AndFullScreen". In full-screen states the picture fills the player and the control
// bar lies over its lower edge on a translucent shade; in windowed states the bar sits below
// the picture. Disabled states draw the whole player at 50 % opacity. There is no volume
// control.
Item {
    id: skin
    objectName: "CustomVideoPlayerSkin"
    required property VideoPlayerState playerState
    property real scaleUI: 1
    readonly property string currentState: playerState.skinState
    readonly property bool fullScreen: playerState.fullScreen
    // The landscape size of the screen (its height by its width), taken when the skin is made.
    property size landscapeSize
    signal returnPressed()

    readonly property alias videoDisplay: videoDisplay
    readonly property alias playerControls: playerControls
    readonly property alias playPauseButton: playPauseButton
    readonly property alias stopButton: stopButton
    readonly property alias scrubBar: scrubBar
    readonly property alias currentTimeDisplay: currentTimeDisplay
    readonly property alias timeDivider: timeDivider
    readonly property alias durationDisplay: durationDisplay
    readonly property alias returnButton: returnButton
    readonly property alias fullScreenButton: fullScreenButton

    opacity: playerState.enabled ? 1 : 0.5
    Component.onCompleted: landscapeSize = Qt.size(Screen.height, Screen.width)

    Rectangle { anchors.fill: parent; color: skin.fullScreen ? "#000000" : "#10161f" }

    VideoOutput {
        id: videoDisplay
        objectName: "videoDisplay"
        x: 0
        y: 0
        width: skin.width
        height: skin.fullScreen ? skin.height : skin.height - playerControls.height
        fillMode: VideoOutput.PreserveAspectFit
        smooth: true
    }

    Item {
        id: playerControls
        objectName: "playerControls"
        width: skin.width
        height: 140 * skin.scaleUI
        y: skin.height - height
        z: 1

        // Full screen: a vertical shade from mid grey to near black at 55 % opacity.
        Rectangle {
            objectName: "controlShade"
            anchors.fill: parent
            visible: skin.fullScreen
            opacity: 0.55
            gradient: Gradient {
                GradientStop { position: 0; color: "#808080" }
                GradientStop { position: 1; color: "#0d0d0d" }
            }
        }
        // Windowed: an opaque bar under the picture.
        Rectangle {
            anchors.fill: parent
            visible: !skin.fullScreen
            color: "#1b2533"
            Rectangle { width: parent.width; height: 1; color: "#2f3f55" }
        }

        ScrubBarSkin {
            id: scrubBar
            objectName: "scrubBar"
            x: 20 * skin.scaleUI
            y: 8 * skin.scaleUI
            width: parent.width - 40 * skin.scaleUI
            playerState: skin.playerState
            scaleUI: skin.scaleUI
            enabled: skin.playerState.mediaReady && skin.playerState.duration > 0
        }

        PlayerButton {
            id: returnButton
            objectName: "returnButton"
            x: 20 * skin.scaleUI
            y: 62 * skin.scaleUI
            scaleUI: skin.scaleUI
            FullReturnButtonSkin {}
            onPressed: skin.returnPressed()
        }
        PlayerButton {
            id: playPauseButton
            objectName: "playPauseButton"
            x: 104 * skin.scaleUI
            y: returnButton.y
            scaleUI: skin.scaleUI
            selected: skin.playerState.playing
            enabled: skin.playerState.mediaReady
            PlayPauseButtonSkin {}
            onPressed: skin.playerState.togglePlay()
        }
        PlayerButton {
            id: stopButton
            objectName: "stopButton"
            x: 184 * skin.scaleUI
            y: returnButton.y
            scaleUI: skin.scaleUI
            enabled: skin.playerState.mediaReady
            StopButtonSkin {}
            onPressed: skin.playerState.stopToStart()
        }
        Row {
            x: 268 * skin.scaleUI
            height: returnButton.height
            y: returnButton.y
            spacing: 6 * skin.scaleUI
            Text {
                id: currentTimeDisplay
                objectName: "currentTimeDisplay"
                anchors.verticalCenter: parent.verticalCenter
                text: skin.playerState.timeText(scrubBar.shownTime)
                color: skin.fullScreen ? "#ffffff" : "#dce6f2"
                font.pixelSize: Math.max(1, 26 * skin.scaleUI)
            }
            Text {
                id: timeDivider
                objectName: "timeDivider"
                anchors.verticalCenter: parent.verticalCenter
                text: "/"
                color: skin.fullScreen ? "#ffffff" : "#8fa3bb"
                font.pixelSize: Math.max(1, 26 * skin.scaleUI)
            }
            Text {
                id: durationDisplay
                objectName: "durationDisplay"
                anchors.verticalCenter: parent.verticalCenter
                text: skin.playerState.durationText
                color: skin.fullScreen ? "#ffffff" : "#dce6f2"
                font.pixelSize: Math.max(1, 26 * skin.scaleUI)
            }
        }
        // The toolkit's standard button, with our glyph.
        Button {
            id: fullScreenButton
            objectName: "fullScreenButton"
            x: parent.width - width - 20 * skin.scaleUI
            y: returnButton.y
            width: 64 * skin.scaleUI
            height: 64 * skin.scaleUI
            padding: 8 * skin.scaleUI
            z: activeFocus ? 1 : 0
            Accessible.name: skin.fullScreen ? "退出全屏" : "全屏"
            contentItem: Image {
                source: SkinArtwork.picture("Vexilon/Catalogue/images/"
                                            + (skin.fullScreen ? "windowedButton" : "fullScreenButton") + ".png",
                                            width / 64)
                sourceSize.width: width
                sourceSize.height: height
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
            onPressed: skin.playerState.toggleFullScreen()
        }
    }
}
