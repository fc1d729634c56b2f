import QtQuick
import QtQuick.Templates as T
import Vexilon.Controls

// A check box drawn with two pictures (ImageCheckBoxSkin). `_padding` is the gap between the
// picture and the label, in pixels; `pictureSize` the picture's side.
T.CheckBox {
    id: control
    property real _padding: 8
    property real pictureSize: 40
    hoverEnabled: true
    padding: 0
    implicitWidth: skin.implicitWidth
    implicitHeight: skin.implicitHeight
    indicator: null
    contentItem: ImageCheckBoxSkin {
        id: skin
        host: control
        pictureSize: control.pictureSize
    }
}
