import QtQuick
import QtTest
import Vexilon.Broadcast
import Vexilon.Catalogue

// The playback panel on the broadcast screen against the development back end: opened by the
// play notification with a stored video's address, as the catalogue's rows send it.
TestCase {
    id: tc
    name: "PlayHistoryPanel"
    width: 640
    height: 920
    visible: true
    when: windowShown

    property var view: null

    function openView() {
        const c = Qt.createComponent("qrc:/Vexilon/Broadcast/MobileView.qml")
        compare(c.status, Component.Ready, c.errorString())
        view = createTemporaryObject(c, tc, { width: 640, height: 920 })
        tryCompare(view.controller, "created", true, 5000)
        view.forceActiveFocus()
    }
    function panel() { return view.controller.panel("_videoHistoryPanel") }
    function play(url) {
        fixture.sendPlay(url)
        const p = panel()
        verify(p, "a playback panel is open")
        return p
    }
    function skinOf(p) { return p._historyvideo.skin }
    function press(item) {
        const at = item.mapToItem(tc, item.width / 2, item.height / 2)
        mousePress(tc, at.x, at.y)
        mouseRelease(tc, at.x, at.y)
    }
    function waitPlaying(p, beyondMs) {
        tryCompare(skinOf(p), "currentState", p._historyvideo.fullScreen ? "playingAndFullScreen" : "playing", 10000)
        tryVerify(() => p._historyvideo.mediaPlayer.position > beyondMs, 10000, "position beyond " + beyondMs)
    }

    function init() { openView() }
    function cleanup() {
        const p = view ? panel() : null
        if (p)
            p.returnHandle()
        view = null
        wait(50)
    }

    function test_1_plays_at_once_in_full_screen_data() {
        return [ { tag: "recording made by the app", url: fixture.recordingUrl, seconds: fixture.recordingSeconds },
                 { tag: "seeded video", url: fixture.seededUrl, seconds: fixture.seededSeconds } ]
    }
    function test_1_plays_at_once_in_full_screen(data) {
        const p = play(data.url)
        const player = p._historyvideo
        const skin = skinOf(p)
        compare(player.mediaPlayer.source.toString(), data.url, "the address as handed")
        verify(p.activeFocus, "the panel has the keyboard focus")
        compare(player.fullScreen, true)
        // The picture fills the panel from its top left corner, smoothed.
        compare(skin.videoDisplay.x, 0)
        compare(skin.videoDisplay.y, 0)
        compare(skin.videoDisplay.width, p.width)
        compare(skin.videoDisplay.height, p.height)
        verify(skin.videoDisplay.smooth)
        waitPlaying(p, 600)
        // Frames reach the picture: it knows the video's size.
        tryVerify(() => skin.videoDisplay.sourceRect.width > 0, 5000, "a frame was shown")
        fuzzyCompare(player.mediaPlayer.duration, data.seconds * 1000, 250)
        compare(skin.durationDisplay.text, player.playerState.timeText(player.mediaPlayer.duration))
        compare(skin.timeDivider.text, "/")
        compare(findChild(skin.playPauseButton, "buttonSkin").pictureName, "pauseButton")
        // The control bar lies over the picture's lower edge on the shade; the times are white.
        compare(skin.playerControls.y + skin.playerControls.height, p.height)
        verify(findChild(skin.playerControls, "controlShade").visible)
        compare(skin.currentTimeDisplay.color, Qt.color("#ffffff"))
        compare(skin.durationDisplay.color, Qt.color("#ffffff"))
        // What has loaded reaches at least as far as what has played.
        verify(player.playerState.loadedTo >= player.mediaPlayer.position - 200,
               player.playerState.loadedTo + " < " + player.mediaPlayer.position)
        verify(skin.scrubBar.loadedRange.width > 0)
        // The time, the played part and the thumb follow the player as it plays.
        const state = player.playerState
        const shownFrom = state.position
        tryVerify(() => state.position >= shownFrom + 1000, 5000, "the shown position advances")
        verify(Math.abs(state.position - player.mediaPlayer.position) < 1000,
               state.position + " shown, the player at " + player.mediaPlayer.position)
        compare(skin.currentTimeDisplay.text, state.timeText(state.position))
        fuzzyCompare(skin.scrubBar.playedArea.width, skin.scrubBar.xAt(state.position) - skin.scrubBar.trackLeft, 1)
        fuzzyCompare(skin.scrubBar.thumb.x + skin.scrubBar.thumb.width / 2, skin.scrubBar.xAt(state.position), 1)
    }

    function test_2_second_play_notification_opens_nothing() {
        const p = play(fixture.recordingUrl)
        const count = view.controller.openPanelCount
        fixture.sendPlay(fixture.seededUrl)
        compare(panel(), p)
        compare(view.controller.openPanelCount, count)
        compare(p._historyvideo.mediaPlayer.source.toString(), fixture.recordingUrl)
    }

    function test_3_stop_goes_back_to_the_start_and_play_plays_from_there() {
        const p = play(fixture.recordingUrl)
        const skin = skinOf(p)
        const media = p._historyvideo.mediaPlayer
        waitPlaying(p, 2500)
        mousePress(skin.stopButton)  // acts on touch-down
        tryCompare(media, "position", 0, 3000)
        compare(findChild(skin.playPauseButton, "buttonSkin").pictureName, "playButton")
        compare(skin.currentTimeDisplay.text, "0:00")
        tryCompare(skin, "currentState", "readyAndFullScreen", 3000)
        mouseRelease(skin.stopButton)
        press(skin.playPauseButton)
        tryCompare(skin, "currentState", "playingAndFullScreen", 5000)
        compare(findChild(skin.playPauseButton, "buttonSkin").pictureName, "pauseButton")
        tryVerify(() => media.position > 300, 5000)
        verify(media.position < 2000, "plays from the beginning, at " + media.position)
        // Pause shows the play picture again and holds the position.
        press(skin.playPauseButton)
        tryCompare(skin, "currentState", "pausedAndFullScreen", 3000)
        compare(findChild(skin.playPauseButton, "buttonSkin").pictureName, "playButton")
    }

    // The player downloads the video as it plays (download buffering) and seeks by the key
    // frame index. On the back end over loopback the recording is whole before anyone can
    // tap. Over a slow network the middle of a larger video lies far beyond what has arrived
    // when the track is tapped, and the player asks for it: a byte range from the key frame
    // before the middle.
    function test_4_tapping_the_track_seeks_to_the_middle_data() {
        return [ { tag: "back end", url: fixture.recordingUrl, slow: false },
                 { tag: "slow network", url: fixture.slowUrl, slow: true } ]
    }
    function test_4_tapping_the_track_seeks_to_the_middle(data) {
        const p = play(data.url)
        const skin = skinOf(p)
        const media = p._historyvideo.mediaPlayer
        waitPlaying(p, 300)
        const bar = skin.scrubBar
        const middle = media.duration / 2
        const before = media.position
        const seen = []
        const note = function() { seen.push(media.position) }
        media.positionChanged.connect(note)
        const half = bar.mapToItem(tc, bar.trackLeft + bar.trackWidth / 2, bar.height / 2)
        mousePress(tc, half.x, half.y)
        mouseRelease(tc, half.x, half.y)
        fuzzyCompare(p._historyvideo.playerState.loadedFrom, middle, 50, "the tap's time")
        tryCompare(skin, "currentState", "playingAndFullScreen", 10000)
        tryVerify(() => media.position > middle + 300, 10000, "at " + media.position)
        media.positionChanged.disconnect(note)
        // It went there at once: nothing between where it was and the middle was played.
        const passed = seen.filter(ms => ms > before + 1500 && ms < middle - 100)
        compare(passed.length, 0, "played on through " + passed)
        verify(media.position < media.duration)
        if (data.slow) {
            const from = fixture.keyFrameOffsetBefore(middle)
            const to = fixture.tagOffsetAfter(middle)
            const starts = fixture.slowRangeStarts()
            verify(from > 0 && starts.some(at => at >= from && at <= to),
                   "a range from bytes " + from + " to " + to + " among those asked for: " + starts)
        }
    }

    function test_5_dragging_the_thumb_shows_the_time_tip_and_seeks_on_release() {
        const p = play(fixture.recordingUrl)
        const skin = skinOf(p)
        const media = p._historyvideo.mediaPlayer
        waitPlaying(p, 300)
        const bar = skin.scrubBar
        const thumb = bar.thumb
        const from = thumb.mapToItem(tc, thumb.width / 2, thumb.height / 2)
        const to = bar.mapToItem(tc, bar.trackLeft + bar.trackWidth * 0.8, bar.height / 2)
        mousePress(tc, from.x, from.y)
        compare(thumb.skin.currentState, "down")
        // The toolkit's drag starts with the first move; from then on the thumb follows.
        mouseMove(tc, from.x + 1, from.y, 16)
        for (let i = 1; i <= 8; ++i)
            mouseMove(tc, from.x + 1 + (to.x - from.x - 1) * i / 8, to.y, 16)
        wait(30)
        verify(bar.timeTip.visible)
        const target = Math.round(media.duration * 0.8)
        fuzzyCompare(bar.dragTime, target, media.duration * 0.02)
        compare(findChild(bar.timeTip, "tipText").text, p._historyvideo.playerState.timeText(bar.dragTime))
        compare(bar.timeTip.y, thumb.y - 34 * p.scaleUI)
        verify(bar.timeTip.width >= 40 * p.scaleUI && bar.timeTip.height >= 24 * p.scaleUI)
        fuzzyCompare(thumb.x + thumb.width / 2, bar.trackLeft + bar.trackWidth * 0.8, bar.trackWidth * 0.02)
        mouseRelease(tc, to.x, to.y)
        verify(!bar.timeTip.visible)
        // 80 % lies past the key frame at 4.8 s.
        tryVerify(() => media.position > 4500, 5000, "at " + media.position)
    }

    function test_6_return_closes_from_either_mode_data() {
        return [ { tag: "full screen", leaveFirst: false }, { tag: "windowed", leaveFirst: true } ]
    }
    function test_6_return_closes_from_either_mode(data) {
        const p = play(fixture.recordingUrl)
        const skin = skinOf(p)
        waitPlaying(p, 200)
        if (data.leaveFirst) {
            press(skin.fullScreenButton)
            compare(p._historyvideo.fullScreen, false)
            tryCompare(skin, "currentState", "playing")
            // Windowed: the bar sits below the picture, the panel stays.
            compare(skin.videoDisplay.height, p.height - skin.playerControls.height)
            verify(!findChild(skin.playerControls, "controlShade").visible)
            wait(300)
            compare(panel(), p)
        }
        let sawFullScreenOnClose = null
        const player = p._historyvideo
        const watcher = function() { sawFullScreenOnClose = player.fullScreen }
        view.controller.panelsChanged.connect(watcher)
        mousePress(skin.returnButton)  // touch-down closes
        view.controller.panelsChanged.disconnect(watcher)
        compare(panel(), null)
        compare(sawFullScreenOnClose, false, "full screen was left before the panel closed")
        mouseRelease(tc, 10, 10)
    }

    function test_7_back_key_closes_the_panel() {
        const p = play(fixture.recordingUrl)
        waitPlaying(p, 200)
        keyClick(Qt.Key_Back)
        compare(panel(), null)
        compare(view.controller._curPopView, null, "no quit confirmation")
    }

    function test_8_address_that_cannot_be_played_ends_in_the_error_state_data() {
        return [ { tag: "404", url: fixture.missingUrl },
                 { tag: "not a video", url: fixture.pageUrl },
                 { tag: "server closes mid-file", url: fixture.cutUrl },
                 { tag: "nobody listening", url: "http://127.0.0.1:9/none.flv" },
                 { tag: "garbage address", url: "::garbage:: not an address" } ]
    }
    function test_8_address_that_cannot_be_played_ends_in_the_error_state(data) {
        const p = play(data.url)
        const skin = skinOf(p)
        tryCompare(skin, "currentState", "playbackErrorAndFullScreen", 20000)
        verify(!skin.playPauseButton.enabled)
        verify(!skin.scrubBar.enabled)
        mousePress(skin.returnButton)
        compare(panel(), null)
        mouseRelease(tc, 10, 10)
    }
}
