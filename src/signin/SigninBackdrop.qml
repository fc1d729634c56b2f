import QtQuick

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
        source: "images/welcome.png"
        fillMode: Image.Stretch
    }
    Image {
        objectName: "titlelogo"
        width: 300 * 1.2 * backdrop.scaleUI
        height: 78 * 1.2 * backdrop.scaleUI
        x: (backdrop.width - width) / 2
        y: backdrop.titleY * backdrop.scaleUI
        source: "images/title.png"
        smooth: true
        mipmap: true
    }
    Image {
        objectName: "logo"
        width: backdrop.logoSize * backdrop.scaleUI
        height: width
        x: (backdrop.width - width) / 2
        y: backdrop.logoY * backdrop.scaleUI
        source: "images/logo.png"
        smooth: true
        mipmap: true
    }
}
