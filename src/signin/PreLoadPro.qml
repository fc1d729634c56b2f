import QtQuick
import Vexilon.Signin
import Vexilon.Core

// The start-up screen: the welcome picture, the title and logo, and the version line of the
// running edition. It draws nothing before its pictures are ready and shows no progress.
// The pictures are decoded off the interface thread; `ready` tells when they are all in (or
// failed).
Item {
    id: root
    objectName: "PreLoadPro"
    readonly property bool ready: welcomeLogo.status !== Image.Loading && titlelogo.status !== Image.Loading
                                  && logo.status !== Image.Loading

    readonly property real titlelogoY: 0.1      // fractions of the screen height
    readonly property real logoY: 0.25
    readonly property real labelY: 0.7
    readonly property color labelFontColor: "#000000"
    readonly property string _verStringIphone: "Vexilon IPHONE版 Ver " + BenchParam.clientVersion
    readonly property string _verStringAndrord: "Vexilon 安卓版 Ver " + BenchParam.clientVersion
    readonly property real _scaleUI: width / BenchParam.BENCH_WIDTH
    readonly property string versionText: BenchParam.isIOS ? _verStringIphone : _verStringAndrord

    // Shown whole, in one frame, once every picture is in.
    Item {
        anchors.fill: parent
        visible: root.ready

        // WelcomeLogo
        Image {
            id: welcomeLogo
            objectName: "welcomeLogo"
            x: 0
            y: 0
            width: root.width
            height: root.height
            source: Artwork.picture("welcome", "jpg", root._scaleUI, Screen.devicePixelRatio)
            fillMode: Image.Stretch
            asynchronous: true
        }

        Image {
            id: titlelogo
            objectName: "titlelogo"
            width: 300 * 1.5 * root._scaleUI
            height: 78 * 1.5 * root._scaleUI
            x: (root.width - width) / 2
            y: root.titlelogoY * root.height
            source: Artwork.picture("title", "png", 1.5 * root._scaleUI, Screen.devicePixelRatio)
            smooth: true
            asynchronous: true
        }
        Image {
            id: logo
            objectName: "logo"
            width: 200 * root._scaleUI
            height: 200 * root._scaleUI
            x: (root.width - width) / 2
            y: root.logoY * root.height
            source: Artwork.picture("logo", "png", root._scaleUI, Screen.devicePixelRatio)
            smooth: true
            asynchronous: true
        }
        Text {
            id: versionLabel
            objectName: "versionLabel"
            x: 0
            y: root.labelY * root.height
            width: root.width
            horizontalAlignment: Text.AlignHCenter
            color: root.labelFontColor
            font.pixelSize: BenchParam.labelFontSize(root.width)
            text: root.versionText
        }
    }
}
