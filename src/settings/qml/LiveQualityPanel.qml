import QtQuick
import QtQuick.Controls
import Vexilon.Controls
import Vexilon.Settings

// Quality of the live picture: three exclusive choices; save stores the chosen class and
// tells the broadcast screen (QualityEvent). The camera takes it at its next start.
FullScreenPanel {
    id: panel
    objectName: "liveQualityPanel"
    title: "直播质量设置"
    readonly property alias controller: ctl
    readonly property alias qualityGroup: qualityGroup
    onBackPressed: ctl.back()

    LiveQualityControl { id: ctl }
    Component.onCompleted: {
        ctl.init()
        select(ctl.quality)
    }
    function select(quality) {
        const buttons = qualityGroup.buttons
        for (let i = 0; i < buttons.length; ++i)
            if (buttons[i].quality === quality)
                buttons[i].checked = true
    }
    function save() {
        if (qualityGroup.checkedButton)
            ctl.save(qualityGroup.checkedButton.quality)
    }

    ButtonGroup { id: qualityGroup }

    component Choice: Rectangle {
        id: row
        property string name
        property int quality
        property alias radio: radio
        objectName: name + "Row"
        property alias text: label.text
        property alias detail: detailLabel.text
        width: parent.width
        height: 110 * panel.scaleUI
        color: area.pressed ? "#dbe7f5" : "#ffffff"
        RadioButton {
            id: radio
            objectName: row.name
            readonly property int quality: row.quality
            ButtonGroup.group: qualityGroup
            x: 24 * panel.scaleUI
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            indicator: Rectangle {
                implicitWidth: 44 * panel.scaleUI
                implicitHeight: implicitWidth
                radius: width / 2
                border.width: Math.max(1, 3 * panel.scaleUI)
                border.color: radio.checked ? "#1d5fa8" : "#9fb6d3"
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.width * 0.5
                    height: width
                    radius: width / 2
                    color: "#1d5fa8"
                    visible: radio.checked
                }
            }
        }
        Column {
            anchors.left: radio.right
            anchors.leftMargin: 20 * panel.scaleUI
            anchors.verticalCenter: parent.verticalCenter
            Text { id: label; color: "#1f2d3d"; font.pixelSize: Math.max(1, 30 * panel.scaleUI) }
            Text { id: detailLabel; color: "#6b7c90"; font.pixelSize: Math.max(1, 22 * panel.scaleUI) }
        }
        // The whole row selects its choice.
        MouseArea {
            id: area
            anchors.fill: parent
            onPressed: radio.checked = true
        }
    }

    Column {
        y: 40 * panel.scaleUI
        x: 24 * panel.scaleUI
        width: parent.width - 2 * x
        spacing: 2 * panel.scaleUI
        Choice { name: "radioHigh"; quality: 3; text: "高清"; detail: "画面最清楚，需要较快的网络" }
        Choice { name: "radioMiddle"; quality: 2; text: "中等"; detail: "清晰与流畅兼顾" }
        Choice { name: "radioLow"; quality: 1; text: "低"; detail: "网络较慢时更流畅" }
    }
    Text {
        id: _statusLabel
        objectName: "_statusLabel"
        y: 440 * panel.scaleUI
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: ctl._qualityString
        color: "#0b2447"
        font.pixelSize: Math.max(1, 28 * panel.scaleUI)
    }
    SkinButton {
        id: btModify
        objectName: "btModify"
        scaleUI: panel.scaleUI
        accent: true
        y: 520 * panel.scaleUI
        anchors.horizontalCenter: parent.horizontalCenter
        width: 300 * panel.scaleUI
        text: "保存"
        onPressed: panel.save()
    }
}
