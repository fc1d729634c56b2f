import QtQuick
import QtQuick.Controls
import Vexilon.Controls
import Vexilon.Settings

// The profile editor: reads the profile when the slide-in has ended, shows it in eleven
// inputs (the province opens empty) and saves it through the room server. Captions of the
// required fields are red; the room server alone decides what it takes.
FullScreenPanel {
    id: panel
    objectName: "modifyInfoPanel"
    title: "个人资料修改"
    readonly property alias controller: ctl
    readonly property alias _statusLabel: _statusLabel
    readonly property alias _buffer: _buffer
    readonly property alias btModify: btModify
    onBackPressed: ctl.back()
    onSlideInEnded: ctl.start()

    ModifyInfoControl { id: ctl }

    // field: the record field the input shows and is saved into.
    readonly property var inputs: [
        { name: "_inputNick", field: "_username", caption: "昵称", required: true },
        { name: "_inputCountry", field: "_country", caption: "国家" },
        { name: "_inputProv", field: "_province", caption: "省份", opensEmpty: true },
        { name: "_inputCity", field: "_city", caption: "城市" },
        { name: "_inputAddr", field: "_address", caption: "地址" },
        { name: "_inputMobile", field: "_tel", caption: "手机" },
        { name: "_inputQQ", field: "_qq", caption: "QQ" },
        { name: "_inputAge", field: "_age", caption: "年龄", hints: Qt.ImhDigitsOnly },
        { name: "_inputMail", field: "_email", caption: "邮箱", hints: Qt.ImhEmailCharactersOnly },
        { name: "_inputblog", field: "_blog", caption: "博客", hints: Qt.ImhUrlCharactersOnly },
        { name: "_inputWeb", field: "_homepage", caption: "主页", hints: Qt.ImhUrlCharactersOnly }
    ]
    function input(name) {
        for (let i = 0; i < form.count; ++i)
            if (form.itemAt(i).input.objectName === name)
                return form.itemAt(i).input
        return null
    }
    function save() {
        const values = {}
        for (let i = 0; i < form.count; ++i)
            values[form.itemAt(i).field] = form.itemAt(i).input.text
        ctl.save(values)
    }

    // The status line stays in sight above the form.
    Rectangle {
        id: statusBar
        width: parent.width
        height: 72 * panel.scaleUI
        color: "#e3ecf6"
        BusySpinner {
            id: _buffer
            objectName: "_buffer"
            visible: ctl.busy
            x: 30 * panel.scaleUI
            anchors.verticalCenter: parent.verticalCenter
            width: 44 * panel.scaleUI
            height: width
        }
        Text {
            id: _statusLabel
            objectName: "_statusLabel"
            anchors.fill: parent
            anchors.leftMargin: 90 * panel.scaleUI
            anchors.rightMargin: 30 * panel.scaleUI
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: ctl._statusLabel
            color: "#0b2447"
            font.pixelSize: Math.max(1, 26 * panel.scaleUI)
        }
    }
    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.top: statusBar.bottom
        anchors.bottom: saveBar.top
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: content.height + 40 * panel.scaleUI
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: content
            y: 20 * panel.scaleUI
            x: 30 * panel.scaleUI
            width: parent.width - 2 * x
            spacing: 12 * panel.scaleUI
            Repeater {
                id: form
                model: panel.inputs
                delegate: Item {
                    id: row
                    required property var modelData
                    readonly property string field: modelData.field
                    readonly property alias input: field
                    width: content.width
                    height: 64 * panel.scaleUI
                    Text {
                        id: caption
                        objectName: row.modelData.name + "Caption"
                        width: 120 * panel.scaleUI
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: row.modelData.caption
                        color: row.modelData.required ? "#d32f2f" : "#1f2d3d"
                        font.pixelSize: Math.max(1, 26 * panel.scaleUI)
                    }
                    TextField {
                        id: field
                        objectName: row.modelData.name
                        x: caption.width
                        width: parent.width - x
                        height: parent.height
                        enabled: ctl.editable
                        // The record's value once read; the province always opens empty.
                        text: ctl._info && !row.modelData.opensEmpty ? ctl._info[row.modelData.field] : ""
                        inputMethodHints: row.modelData.hints || Qt.ImhNone
                        font.pixelSize: Math.max(1, 26 * panel.scaleUI)
                        color: "#1f2d3d"
                        leftPadding: 14 * panel.scaleUI
                        selectByMouse: true
                        background: Rectangle {
                            radius: 10 * panel.scaleUI
                            color: field.enabled ? "#ffffff" : "#f3f6fa"
                            border.width: Math.max(1, (field.activeFocus ? 3 : 2) * panel.scaleUI)
                            border.color: field.activeFocus ? "#f08a24" : "#9fb6d3"
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        id: saveBar
        anchors.bottom: parent.bottom
        width: parent.width
        height: 112 * panel.scaleUI
        color: "#e3ecf6"
        SkinButton {
            id: btModify
            objectName: "btModify"
            scaleUI: panel.scaleUI
            accent: true
            anchors.centerIn: parent
            width: 300 * panel.scaleUI
            // Disabled by look and by deed, not through `enabled`: an item disabled while
            // it is being pressed keeps the press and misses the next one.
            readonly property bool active: ctl.editable
            opacity: active ? 1 : 0.5
            text: "保存"
            onPressed: if (active) panel.save()
        }
    }
}
