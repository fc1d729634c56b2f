import QtQuick
import Vexilon.Signin

// The picture behind the sign-in screens, with the title and logo artwork on it.
Item {
    id: backdrop
    property real scaleUI: 1
    property real titleY: 50
    property real logoY: 170
    property real logoSize: 160
    anchors.fill: parent

    Image {
        anchors.fill: parent
        source: Artwork.picture("welcome", "jpg", backdrop.scaleUI, Screen.devicePixelRatio)
        fillMode: Image.Stretch
    }
    Image {
        objectName: "titlelogo"
        width: 300 * 1.2 * backdrop.scaleUI
        height: 78 * 1.2 * backdrop.scaleUI
        x: (backdrop.width - width) / 2
        y: backdrop.titleY * backdrop.scaleUI
        source: Artwork.picture("title", "png", 1.2 * backdrop.scaleUI, Screen.devicePixelRatio)
        smooth: true
    }
    Image {
        objectName: "logo"
        width: backdrop.logoSize * backdrop.scaleUI
        height: width
        x: (backdrop.width - width) / 2
        y: backdrop.logoY * backdrop.scaleUI
        source: Artwork.picture("logo", "png", backdrop.logoSize / 200 * backdrop.scaleUI, Screen.devicePixelRatio)
        smooth: true
    }
}
