import QtQuick
import QtTest
import Vexilon.Live

// The live group's controls act when pressed down and show the controller's state.
Item {
    id: root
    width: 640
    height: 820

    Component {
        id: groupComponent
        Loader { width: 640; height: 820; source: "qrc:/Vexilon/Live/LiveGroup.qml" }
    }

    TestCase {
        name: "LiveGroup"
        when: windowShown

        property var group: null

        function find(name) { return findChildRecursive(group, name) }
        function findChildRecursive(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            const kids = item.children !== undefined ? item.children : []
            for (let i = 0; i < kids.length; ++i) {
                const r = findChildRecursive(kids[i], name)
                if (r) return r
            }
            return null
        }

        function init() {
            const loader = createTemporaryObject(groupComponent, root)
            tryVerify(() => loader.status === Loader.Ready)
            group = loader.item
            // Creation completes one frame later: subscriptions, class and preview.
            tryVerify(() => group.controller.previewActive)
        }

        function test_startsIdleWithBadgeAndPreview() {
            compare(group.controller.state, LiveController.Idle)
            verify(find("_btLiveStaus").visible)
            verify(!find("_tilteLiveBusy").visible)
            verify(!find("_videoBuffer").visible)
            verify(find("_qualityFlag").visible)
            verify(String(find("_liveControl").source).endsWith("btFuncLiveStart.svg"))
            compare(find("_liveControl").x, (group.width - find("_liveControl").width) / 2)
            verify(find("_camSwidthGroup").visible)
            verify(!find("liveIndicator").visible)
        }

        function test_liveButtonActsOnPress() {
            const button = find("_liveControl")
            mousePress(button, button.width / 2, button.height / 2)
            compare(group.controller.state, LiveController.Requested)
            verify(find("_videoBuffer").visible)
            compare(group.controller.liveLayout, 0)
            // The request is said in words on the preview.
            verify(find("liveIndicator").visible)
            compare(find("liveText").text, group.controller.liveStatusText)
            verify(find("liveText").text.length > 0)
            mouseRelease(button, button.width / 2, button.height / 2)
            // Still not live: the stop picture appears only once publishing starts.
            verify(String(button.source).endsWith("btFuncLiveStart.svg"))
            tryVerify(() => button.x > (group.width - button.width) / 2)
        }

        function test_audioSwitchTogglesItsPicture() {
            const audio = find("_audioSwitch")
            verify(String(audio.source).endsWith("btFuncAudioOpen.svg"))
            mousePress(audio, 5, 5)
            verify(String(audio.source).endsWith("btFuncAudioClose.svg"))
            compare(group.controller.bSendAudio, false)
            mouseRelease(audio, 5, 5)
            mousePress(audio, 5, 5)
            verify(String(audio.source).endsWith("btFuncAudioOpen.svg"))
            mouseRelease(audio, 5, 5)
        }

        function test_cameraSwitchPicture() {
            const sw = find("_camSwidthGroup")
            verify(String(find("_camSwitch").source).endsWith("CamBackClass.svg"))
            mousePress(sw, 5, 5)
            compare(group.camName, 1)
            verify(String(find("_camSwitch").source).endsWith("CamFrontClass.svg"))
            verify(sw.visible)
            mouseRelease(sw, 5, 5)
        }
    }
}
