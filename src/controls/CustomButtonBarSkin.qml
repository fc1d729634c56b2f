import QtQuick
import Vexilon.Controls

// Draws a CustomButtonBar: one row of equally wide tabs, each drawn by
// CustomButtonBarButtonSkin. A disabled bar is drawn at half opacity as a whole; its tabs
// themselves are never dimmed. Each tab takes touches as a whole: one area over all of it,
// with a hand cursor; its picture and label take none of their own.
Item {
    id: skin
    required property Item host   // the CustomButtonBar
    opacity: host.enabled ? 1 : 0.5

    Row {
        anchors.fill: parent
        Repeater {
            id: tabs
            model: skin.host.model
            delegate: Item {
                id: tab
                required property var modelData
                required property int index
                readonly property bool selected: index === skin.host.selectedIndex
                objectName: "tab" + index
                width: skin.width / Math.max(1, tabs.count)
                height: skin.height
                readonly property bool disabledAsCurrent: selected && skin.host.disableSelected
                // A press makes its tab the current one while the finger is still down. The
                // drawing turns disabled at once, the touch area only when the finger lifts:
                // a MouseArea disabled while held never gets its release, stays pressed and
                // reports no later press, which would leave the tab dead for good.
                enabled: !disabledAsCurrent || touch.pressed

                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label || ""
                Accessible.selected: selected
                Accessible.onPressAction: skin.host.tabPressed(index)

                CustomButtonBarButtonSkin {
                    anchors.fill: parent
                    enabled: !tab.disabledAsCurrent
                    itemData: tab.modelData
                    selected: tab.selected
                    hovered: touch.containsMouse
                    down: touch.pressed
                }
                MouseArea {
                    id: touch
                    objectName: "touch"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onPressed: skin.host.tabPressed(tab.index)
                }
            }
        }
    }
}
