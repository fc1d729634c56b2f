import QtQuick
import Vexilon.Core
import Vexilon.Settings

// The phone's location as the broadcast screen keeps it: seven rows that follow every update
// (GeoUpdateEvent) while the panel is open. The panel never asks the sensor itself.
FullScreenPanel {
    id: panel
    objectName: "gpsPanel"
    title: "GPS定位管理"
    readonly property alias controller: ctl
    readonly property var _geoInfo: ctl._geoInfo
    onBackPressed: ctl.back()

    GpsPanelControl { id: ctl }
    Component.onCompleted: ctl.addListener()
    // Handed over by the broadcast screen before the panel is shown.
    function setGeoInfo(info) { ctl.setGeoInfo(info) }

    Column {
        id: rows
        objectName: "gpsRows"
        y: 32 * panel.scaleUI
        x: 24 * panel.scaleUI
        width: parent.width - 2 * x
        spacing: 2 * panel.scaleUI
        Repeater {
            model: ctl.rows
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: "gpsRow" + index
                readonly property string value: modelData.value
                width: rows.width
                height: 80 * panel.scaleUI
                color: "#ffffff"
                Text {
                    x: 24 * panel.scaleUI
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.caption
                    color: "#4a5b70"
                    font.pixelSize: Math.max(1, 28 * panel.scaleUI)
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 24 * panel.scaleUI
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.value
                    color: "#1f2d3d"
                    font.pixelSize: Math.max(1, 28 * panel.scaleUI)
                }
            }
        }
    }
    Text {
        anchors.top: rows.bottom
        anchors.topMargin: 30 * panel.scaleUI
        x: 40 * panel.scaleUI
        width: parent.width - 2 * x
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: "您的位置每20秒更新一次，房间里的观众可以看到您所在的位置。"
        color: "#6b7c90"
        font.pixelSize: Math.max(1, 22 * panel.scaleUI)
    }
}
