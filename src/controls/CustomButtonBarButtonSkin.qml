import QtQuick

// Draws one tab of a CustomButtonBar: a gradient background shaded by the state and, over it,
// the tab's picture `tabLogo` with its label. It reads `icon`, `selectedIcon`, `padding` and
// `label` from the tab's data item (bindings: whenever the item changes). `tabLogo` shows
// `icon` in every state but "disabledAndSelected" (the current tab), where it shows
// `selectedIcon`. Disabled states keep full opacity.
Item {
    id: skin
    property var itemData: ({})
    property bool selected: false
    property bool hovered: false
    property bool down: false
    readonly property real padding: itemData.padding > 0 ? itemData.padding : 1
    readonly property string currentState: {
        const s = !enabled ? "disabled" : down ? "down" : hovered ? "over" : "up"
        return selected ? s + "AndSelected" : s
    }
    // [top, bottom] of the background's gradient in each state.
    readonly property var shading: ({
        up: ["#263446", "#151d28"],
        over: ["#31445c", "#1c2735"],
        down: ["#111821", "#1f2b3a"],
        disabled: ["#263446", "#151d28"],
        upAndSelected: ["#2f7fd2", "#17508f"],
        overAndSelected: ["#3a8ce0", "#1c5b9f"],
        downAndSelected: ["#17508f", "#2a74c4"],
        disabledAndSelected: ["#2f7fd2", "#17508f"],
    })

    Rectangle {
        id: background
        objectName: "background"
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: skin.shading[skin.currentState][0] }
            GradientStop { position: 1; color: skin.shading[skin.currentState][1] }
        }
        Rectangle { width: parent.width; height: 1; color: "#3c4f68" }
        Rectangle { x: parent.width - 1; width: 1; height: parent.height; color: "#0c1118" }
    }
    Row {
        anchors.centerIn: parent
        spacing: 10 * skin.padding
        Image {
            id: tabLogo
            objectName: "tabLogo"
            anchors.verticalCenter: parent.verticalCenter
            width: 44 * skin.padding
            height: width
            source: skin.currentState === "disabledAndSelected" ? skin.itemData.selectedIcon : skin.itemData.icon
        }
        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            visible: text.length > 0
            text: skin.itemData.label || ""
            color: skin.selected ? "#ffffff" : "#c3d0df"
            font.pixelSize: Math.max(1, 28 * skin.padding)
        }
    }
}
