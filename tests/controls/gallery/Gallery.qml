import QtQuick
import Vexilon.Controls
// For the broadcast screen's tab pictures: importing the module loads it with its resources.
import Vexilon.Broadcast

// Every picture-drawn control in each of its states, for a look under Xvfb
// (scripts/gallery-shot.sh). States that need a pointer are made by handing the skins a
// stand-in host.
Rectangle {
    id: page
    width: 720
    height: 1035
    color: "#eef2f7"
    readonly property real s: width / 720
    readonly property real columnWidth: width - 40 * s

    component Caption: Text { font.pixelSize: 18 * page.s; color: "#44546a" }
    // Stands in for an ImageCheckBox in a given state.
    component CheckHost: Item {
        property bool checked
        property bool pressed
        property bool hovered
        property string text: "记住用户ID和密码"
        property font font
        property real _padding: 12 * page.s
        font.pixelSize: 24 * page.s
    }
    function tab(name) {
        return { icon: SkinArtwork.picture("Vexilon/Broadcast/images/" + name + ".png", page.s, Screen.devicePixelRatio),
                 selectedIcon: SkinArtwork.picture("Vexilon/Broadcast/images/" + name + "_select.png", page.s, Screen.devicePixelRatio),
                 padding: page.s }
    }

    Column {
        x: 20 * page.s
        y: 16 * page.s
        spacing: 10 * page.s

        Caption { text: "ImageCheckBox: up · over · down · disabled / AndSelected" }
        Grid {
            columns: 4
            spacing: 16 * page.s
            Repeater {
                model: [
                    { checked: false, hovered: false, pressed: false, enabled: true },
                    { checked: false, hovered: true, pressed: false, enabled: true },
                    { checked: false, hovered: true, pressed: true, enabled: true },
                    { checked: false, hovered: false, pressed: false, enabled: false },
                    { checked: true, hovered: false, pressed: false, enabled: true },
                    { checked: true, hovered: true, pressed: false, enabled: true },
                    { checked: true, hovered: true, pressed: true, enabled: true },
                    { checked: true, hovered: false, pressed: false, enabled: false },
                ]
                delegate: Column {
                    required property var modelData
                    CheckHost {
                        id: host
                        width: (page.columnWidth - 48 * page.s) / 4
                        height: 44 * page.s
                        checked: modelData.checked
                        hovered: modelData.hovered
                        pressed: modelData.pressed
                        enabled: modelData.enabled
                        text: ""
                        ImageCheckBoxSkin { host: host; pictureSize: 40 * page.s; anchors.fill: parent }
                    }
                    Caption { font.pixelSize: 14 * page.s; text: host.children[0].currentState }
                }
            }
        }
        ImageCheckBox {
            text: "记住用户ID和密码"
            checked: true
            pictureSize: 40 * page.s
            _padding: 12 * page.s
            font.pixelSize: 24 * page.s
        }

        Caption { text: "CustomButtonBar: the live tab current; then the bar disabled" }
        CustomButtonBar {
            width: page.columnWidth
            height: 80 * page.s
            selectedIndex: 1
            model: [Object.assign(page.tab("barSquare"), { label: " 我的" }),
                    Object.assign(page.tab("barLive"), { label: "直播" }),
                    Object.assign(page.tab("barSet"), { label: "设置" })]
        }
        CustomButtonBar {
            width: page.columnWidth
            height: 80 * page.s
            enabled: false
            selectedIndex: 2
            model: [Object.assign(page.tab("barSquare"), { label: " 我的" }),
                    Object.assign(page.tab("barLive"), { label: "直播" }),
                    Object.assign(page.tab("barSet"), { label: "设置" })]
        }
        Caption { text: "CustomButtonBarButtonSkin: each state" }
        Grid {
            columns: 4
            spacing: 6 * page.s
            Repeater {
                model: [
                    { selected: false, hovered: false, down: false, enabled: true },
                    { selected: false, hovered: true, down: false, enabled: true },
                    { selected: false, hovered: true, down: true, enabled: true },
                    { selected: false, hovered: false, down: false, enabled: false },
                    { selected: true, hovered: false, down: false, enabled: true },
                    { selected: true, hovered: true, down: false, enabled: true },
                    { selected: true, hovered: true, down: true, enabled: true },
                    { selected: true, hovered: false, down: false, enabled: false },
                ]
                delegate: Column {
                    required property var modelData
                    CustomButtonBarButtonSkin {
                        id: tabSkin
                        width: (page.columnWidth - 18 * page.s) / 4
                        height: 80 * page.s
                        itemData: Object.assign(page.tab("barLive"), { label: "直播" })
                        selected: modelData.selected
                        hovered: modelData.hovered
                        down: modelData.down
                        enabled: modelData.enabled
                    }
                    Caption { font.pixelSize: 14 * page.s; text: tabSkin.currentState }
                }
            }
        }

        Caption { text: "ImageTextArea: each state, bordered and borderless" }
        Grid {
            columns: 3
            spacing: 16 * page.s
            Repeater {
                model: [
                    { text: "今晚八点直播新歌,欢迎大家来聊天", enabled: true, border: true },
                    { text: "", enabled: true, border: true },
                    { text: "今晚八点直播新歌", enabled: false, border: true },
                    { text: "", enabled: false, border: true },
                    { text: "没有边框的输入区", enabled: true, border: false },
                    { text: "", enabled: true, border: false },
                ]
                delegate: Column {
                    required property var modelData
                    ImageTextArea {
                        id: area
                        width: (page.columnWidth - 32 * page.s) / 3
                        height: 92 * page.s
                        font.pixelSize: 22 * page.s
                        padding: 8 * page.s
                        text: modelData.text
                        enabled: modelData.enabled
                        borderVisible: modelData.border
                        placeholderText: "请输入直播标题"
                    }
                    Caption { font.pixelSize: 14 * page.s; text: area.currentState + (area.borderVisible ? "" : " (无边框)") }
                }
            }
        }
    }
}
