import QtQuick
import QtQuick.Controls
import Vexilon.Live
import Vexilon.Controls

// The live tab's group: camera preview, live button and status, quality badge, camera,
// focus and audio switches. Rules live in LiveController; this file only lays them out.
Item {
    id: uiGroup
    width: 640
    height: 820

    readonly property real _scaleUI: width / 640
    readonly property alias controller: ctl
    readonly property string snapPath: ctl.snapPath
    readonly property int camName: ctl.camName
    // Where the column of camera, focus and audio switches ends, in this group's coordinates:
    // what lies over the preview (the room chat) starts below it.
    readonly property real switchesBottom: uic.y + switches.y + switches.height

    function previewCam() { ctl.PreviewCam() }
    function stopPreviewCam() { ctl.StopPreviewCam() }
    function stopLive() { ctl.stopLive() }
    function setQualityClass(q) { ctl.setQualityClass(q) }
    function removeListener() { ctl.removeListener() }

    function picture(name) { return "images/" + name + ".svg" }

    LiveController { id: ctl }

    // Subscriptions, the stored quality class and the preview start one frame after creation.
    Component.onCompleted: Qt.callLater(function () {
        ctl.addListener()
        ctl.PreviewCam()
    })
    Component.onDestruction: ctl.removeListener()

    Rectangle {
        id: titleBand
        objectName: "titleBand"
        width: parent.width
        height: 70 * _scaleUI
        color: "#202020"
        Image {
            id: _btLiveStaus
            objectName: "_btLiveStaus"
            visible: ctl.liveStatusVisible
            anchors.verticalCenter: parent.verticalCenter
            x: 20 * _scaleUI
            width: 96 * _scaleUI; height: 36 * _scaleUI
            sourceSize: Qt.size(width, height)
            source: picture(ctl.liveStatusPicture)
        }
        // Drawn white: the standard indicator is dark grey and all but vanishes on the band.
        BusySpinner {
            id: _tilteLiveBusy
            objectName: "_tilteLiveBusy"
            visible: ctl.titleBusy
            running: visible
            color: "#ffffff"
            anchors.verticalCenter: parent.verticalCenter
            x: 20 * _scaleUI
            width: 50 * _scaleUI; height: width
        }
        Image {
            id: _qualityFlag
            objectName: "_qualityFlag"
            visible: ctl.qualityClass !== ""
            source: ctl.qualityClass !== "" ? picture(ctl.qualityClass) : ""
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 20 * _scaleUI
            width: 72 * _scaleUI; height: 40 * _scaleUI
            sourceSize: Qt.size(width, height)
        }
    }

    // The preview area.
    Item {
        id: uic
        objectName: "uic"
        anchors.top: titleBand.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 150 * _scaleUI
        clip: true
        Rectangle { anchors.fill: parent; color: "black" }
        LivePreview {
            id: preview
            objectName: "preview"
            anchors.fill: parent
            controller: ctl
            visible: ctl.previewActive
        }
        // What the broadcast is doing, in words: "直播中 00:01:23" on red while on air, the
        // attempts on amber while the connection is being made again, and under it the
        // live figures (sent bitrate, frame rate, dropped frames).
        Column {
            id: liveIndicator
            objectName: "liveIndicator"
            visible: ctl.liveStatusText !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 14 * _scaleUI
            spacing: 6 * _scaleUI
            Rectangle {
                id: liveBadge
                objectName: "liveBadge"
                anchors.horizontalCenter: parent.horizontalCenter
                height: Math.max(22, 44 * _scaleUI)
                width: badgeRow.implicitWidth + height
                radius: height / 2
                color: ctl.state === LiveController.Broadcasting ? "#d32f2f"
                     : ctl.state === LiveController.Reconnecting ? "#e65100" : "#cc37474f"
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: liveBadge.height / 4
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: liveBadge.height / 3; height: width; radius: width / 2
                        color: "#ffffff"
                        visible: ctl.state === LiveController.Broadcasting
                        SequentialAnimation on opacity {
                            running: ctl.state === LiveController.Broadcasting
                            loops: Animation.Infinite
                            NumberAnimation { from: 1; to: 0.25; duration: 700 }
                            NumberAnimation { from: 0.25; to: 1; duration: 700 }
                        }
                    }
                    Text {
                        id: liveText
                        objectName: "liveText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: ctl.liveStatusText
                        color: "#ffffff"
                        font.pixelSize: Math.max(12, 24 * _scaleUI)
                        font.bold: true
                    }
                }
            }
            Rectangle {
                objectName: "liveFiguresBack"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: ctl.liveFiguresText !== "" && ctl.state !== LiveController.Reconnecting
                width: liveFigures.implicitWidth + 20 * _scaleUI
                height: liveFigures.implicitHeight + 8 * _scaleUI
                radius: 6 * _scaleUI
                color: "#b3000000"
                Text {
                    id: liveFigures
                    objectName: "liveFigures"
                    anchors.centerIn: parent
                    text: ctl.liveFiguresText
                    color: "#ffffff"
                    font.pixelSize: Math.max(11, 20 * _scaleUI)
                }
            }
        }
        BusyIndicator {
            id: _videoBuffer
            objectName: "_videoBuffer"
            anchors.centerIn: parent
            visible: ctl.previewBusy
            running: visible
            width: 90 * _scaleUI; height: width
        }
        Column {
            id: switches
            objectName: "switches"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16 * _scaleUI
            spacing: 16 * _scaleUI
            Item {
                id: _camSwidthGroup
                objectName: "_camSwidthGroup"
                visible: ctl.camSwitchVisible && ctl.hasCamera
                width: 80 * _scaleUI; height: width
                Image {
                    id: _camSwitch
                    objectName: "_camSwitch"
                    anchors.fill: parent
                    sourceSize: Qt.size(width, height)
                    source: picture(ctl.camName === 0 ? "CamBackClass" : "CamFrontClass")
                }
                MouseArea { anchors.fill: parent; onPressed: ctl.camSwitchHandle() }
            }
            Image {
                id: _focusSwitch
                objectName: "_focusSwitch"
                visible: ctl.hasCamera
                width: 80 * _scaleUI; height: width
                sourceSize: Qt.size(width, height)
                source: picture("btFuncFocus")
                MouseArea { anchors.fill: parent; onPressed: ctl.btFuncFocusHandle() }
            }
            Image {
                id: _audioSwitch
                objectName: "_audioSwitch"
                width: 80 * _scaleUI; height: width
                sourceSize: Qt.size(width, height)
                source: picture(ctl.audioPicture)
                MouseArea { anchors.fill: parent; onPressed: ctl.btFuncAudioHandle() }
            }
        }
    }

    // The live button: centred while idle; once started it moves aside, leaving the
    // preview free (_liveLayout 0), and comes back after a stop (_liveLayout 1).
    Image {
        id: _liveControl
        objectName: "_liveControl"
        width: 120 * _scaleUI; height: width
        sourceSize: Qt.size(width, height)
        source: picture(ctl.liveButtonPicture)
        y: parent.height - 135 * _scaleUI
        x: ctl.liveLayout === 0 ? parent.width - width - 30 * _scaleUI : (parent.width - width) / 2
        Behavior on x { NumberAnimation { duration: 150 } }
        MouseArea { anchors.fill: parent; onPressed: ctl.btFuncLiveHandle() }
    }
}
