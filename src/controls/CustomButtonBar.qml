import QtQuick
import Vexilon.Controls

// A bar of tabs drawn by CustomButtonBarSkin. `model` lists one data item per tab: `icon` and
// `selectedIcon` (picture addresses), `padding` (the scale of the drawing, the screen's width
// over the 640 design width) and `label`. The tab at `selectedIndex` is the current one and,
// with `disableSelected`, disabled: it shows its selected picture and ignores a second tap.
// A tab acts when pressed down: tabPressed(index). The owner moves `selectedIndex`.
Item {
    id: bar
    property var model: []
    property int selectedIndex: -1
    property bool disableSelected: true
    signal tabPressed(int index)

    implicitWidth: 640
    implicitHeight: 98

    Accessible.role: Accessible.PageTabList

    CustomButtonBarSkin {
        anchors.fill: parent
        host: bar
    }
}
