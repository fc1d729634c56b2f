import QtQuick
import Vexilon.Core

// The line of text that the connection and registration screens show under the logo. It
// lies where the backdrop is dark blue on a tall screen and light on a short one, so the
// text sits on a light backing of its own and reads on either.
Text {
    id: label
    property real scaleUI: 1
    textFormat: Text.PlainText  // a room server's own words among them
    color: "#0b2447"
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    font.pixelSize: Math.max(1, BenchParam.txtFontSize(scaleUI) * 1.2)

    Rectangle {
        objectName: "noticeBacking"
        z: -1  // under the text
        visible: label.text !== ""
        anchors.centerIn: parent
        width: Math.min(label.width, label.contentWidth + 40 * label.scaleUI)
        height: label.contentHeight + 20 * label.scaleUI
        radius: 16 * label.scaleUI
        color: "#e6f4f8fc"
    }
}
