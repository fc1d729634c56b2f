import QtQuick
import QtQuick.Controls
import Vexilon.Core
import Vexilon.Controls
import Vexilon.Chat
import Vexilon.Controls
import Vexilon.Live
import Vexilon.Settings
import Vexilon.Broadcast

// The broadcast screen: the live tab's group, the room chat with its send bar, the title
// and online-count labels, the back button and the button bar with its three tabs. The rules
// live in MobileViewController; the panels it opens are made by the PanelLayer over this
// item, its dialog (one at a time) by the dialog loader.
Item {
    id: root
    objectName: "MobileView"
    // Design size; the view stack gives the screen its real size and everything scales by it.
    implicitWidth: 640
    implicitHeight: 920
    focus: true

    // The view stack that shows this screen (set by it).
    property Item stackView: null
    readonly property real _scaleUI: controller._scaleUI
    readonly property alias controller: controller
    readonly property alias txt_vd: txt_vd
    readonly property alias sendText: sendText
    readonly property alias emotionPanel: emotionPanel
    readonly property alias uiGroup: uiGroup
    readonly property alias liveGroup: liveGroup
    readonly property alias keys: keys

    MobileViewController {
        id: controller
        objectName: "mobileViewController"
        view: root
        onTakeFocus: root.forceActiveFocus()
        // Replaced after the handler that asked for it has returned, not from inside it.
        onShowLoginView: Qt.callLater(root.showLogin)
        onPreviewCam: liveGroup.previewCam()
        onStopPreviewCam: liveGroup.stopPreviewCam()
        onStopBroadcast: liveGroup.stopLive()
        onQuitting: liveGroup.removeListener()
    }

    // The keys (Android edition): Back closes what is open over the screen, else asks to quit.
    HardwareKeyHandler {
        id: keys
        active: controller.subscribed && !controller.isIOS
        screenPopupOpen: controller.dialog !== MobileViewController.NoDialog || emotionPanel.opened
        onOpenQuitConfirmation: controller.openQuitConfirmation()
        onClosePopup: {
            if (controller.dialog !== MobileViewController.NoDialog)
                controller.closeDialog()
            else
                emotionPanel.close()
        }
        onTakeFocus: root.forceActiveFocus()
        onQuitting: controller.prepareQuit()
    }

    onWidthChanged: controller.initHandle(width)
    Component.onCompleted: {
        controller.initHandle(width)
        // Creation runs one frame after the content exists.
        Qt.callLater(controller.creationCompleteHandle)
    }

    Keys.onPressed: (event) => { event.accepted = keys.keyPressed(event.key) }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Back)
            event.accepted = keys.active
    }

    Rectangle { anchors.fill: parent; color: "#10161f" }

    // The live tab's group, shown and hidden as a whole.
    Item {
        id: uiGroup
        objectName: "uiGroup"
        // Everything scales with the width; the height above the button bar goes to the
        // preview, which the group lays out between its title band and its live button.
        width: root.width
        height: root.height - buttonBar.height
        visible: controller.liveTabShown
        LiveGroup {
            id: liveGroup
            objectName: "liveGroup"
            anchors.fill: parent
        }
    }
    Binding { target: controller; property: "cameraIndex"; value: liveGroup.camName }
    Binding { target: controller; property: "snapMsg"; value: liveGroup.snapPath }

    // Room title and number of users online, following the session live.
    Column {
        x: 130 * root._scaleUI
        width: 380 * root._scaleUI
        y: 4 * root._scaleUI
        Text {
            id: _titleLabel
            objectName: "_titleLabel"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: "#ffffff"
            font.pixelSize: Math.max(1, 24 * root._scaleUI)
            text: controller._titleInfo ? controller._titleInfo._title : ""
        }
        Text {
            id: _countLabel
            objectName: "_countLabel"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            color: "#c8e6ff"
            font.pixelSize: Math.max(1, 20 * root._scaleUI)
            readonly property int count: controller.userListData ? controller.userListData.count : 0
            text: "在线人数: " + count
        }
    }

    Button {
        id: backBT
        objectName: "backBT"
        x: 12 * root._scaleUI
        y: 82 * root._scaleUI
        width: 110 * root._scaleUI
        height: 54 * root._scaleUI
        focusPolicy: Qt.NoFocus
        font.pixelSize: Math.max(1, 24 * root._scaleUI)
        text: "返回"
        onPressed: controller.btQuitHandle()
        // Dark enough that its white label reads over a bright picture too.
        background: Rectangle { radius: height / 2; color: backBT.down ? "#d0000000" : "#a0000000"; border.color: "#a0ffffff" }
        contentItem: Text { text: backBT.text; font: backBT.font; color: "white"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
    }

    // The chat view over the lower part of the preview, below the camera, focus and audio
    // switches: on a screen shorter than the design it gives up height rather than cover the
    // foot of the audio switch (and take its taps).
    Rectangle {
        id: chatBack
        objectName: "chatBack"
        x: 0
        anchors.bottom: sendGroup.top
        anchors.bottomMargin: 8 * root._scaleUI
        width: root.width
        height: Math.max(0, Math.min(266 * root._scaleUI,
                                     sendGroup.y - 16 * root._scaleUI - uiGroup.y - liveGroup.switchesBottom))
        color: "#73000000"
        ChatView {
            id: txt_vd
            objectName: "txt_vd"
            anchors.fill: parent
            anchors.margins: 8 * root._scaleUI
            scaleUI: root._scaleUI
            viewFontSize: 18
            model: controller.roomChat.txt_vd
        }
    }
    Connections {
        target: controller.roomChat
        function onScrollBottom() { txt_vd.scrollBottom() }
    }

    // The send bar: chat input, emoticon button, send button.
    Item {
        id: sendGroup
        objectName: "sendGroup"
        x: 0
        // At the foot of the preview, which ends 150 units above the group's bottom.
        anchors.bottom: uiGroup.bottom
        anchors.bottomMargin: 152 * root._scaleUI
        width: root.width
        height: 64 * root._scaleUI
        TextField {
            id: sendText
            objectName: "sendText"
            x: 10 * root._scaleUI
            width: 360 * root._scaleUI
            height: parent.height
            font.pixelSize: Math.max(1, 24 * root._scaleUI)
            color: "#000000"
            background: Rectangle {
                radius: 8 * root._scaleUI
                color: "#f4f7fb"
                border.width: Math.max(1, 2 * root._scaleUI)
                border.color: sendText.activeFocus ? "#f08a24" : "#9fb6d1"
            }
            onAccepted: sendBT.send()
        }
        SkinButton {
            id: emotionBT
            objectName: "emotionBT"
            scaleUI: root._scaleUI
            x: 380 * root._scaleUI
            width: 100 * root._scaleUI
            height: parent.height
            font.pixelSize: Math.max(1, 24 * root._scaleUI)
            text: "表情"
            onPressed: root.enmotion_clickHandle()
        }
        SkinButton {
            id: sendBT
            objectName: "sendBT"
            scaleUI: root._scaleUI
            accent: true
            x: 490 * root._scaleUI
            width: 140 * root._scaleUI
            height: parent.height
            font.pixelSize: Math.max(1, 24 * root._scaleUI)
            text: "发送"
            function send() {
                controller.roomChat.chatSendHandle(sendText.text)
                sendText.text = ""
            }
            onPressed: send()
        }
    }

    // The emoticon picker, created once with the screen and reused.
    EmotionsPanel {
        id: emotionPanel
        parent: root
        x: 0
        y: 0
        width: root.width
        height: sendGroup.y
    }
    function enmotion_clickHandle() { emotionPanel.open() }
    function showLogin() {
        if (root.stackView) root.stackView.show("qrc:/Vexilon/Signin/LoginView.qml")
    }

    // The button bar: three tabs; the selected one is disabled.
    CustomButtonBar {
        id: buttonBar
        objectName: "buttonBar"
        anchors.bottom: parent.bottom
        width: root.width
        height: 98 * root._scaleUI
        selectedIndex: controller._preSelectIndex
        model: controller.menuData.map(tab => ({
            icon: SkinArtwork.picture(tab.icon, root._scaleUI, Screen.devicePixelRatio),
            selectedIcon: SkinArtwork.picture(tab.selectedIcon, root._scaleUI, Screen.devicePixelRatio),
            padding: root._scaleUI,
            label: tab.name
        }))
        onTabPressed: (index) => controller.buttonBarChange(index)
    }

    // The panels the controller has open, over everything but the dialogs.
    PanelLayer {
        id: panelLayer
        objectName: "panelLayer"
        anchors.fill: parent
        z: 1000
        controller: controller
        scaleUI: root._scaleUI
        barHeight: buttonBar.height + 2 * root._scaleUI
    }

    // The dialog on show: the quit confirmation or the update notice; a second replaces the
    // first.
    Component {
        id: quitDialog
        AlertPanel {
            parent: root
            scaleUI: root._scaleUI
            width: root.width - 2 * 50 * root._scaleUI
        }
    }
    Component {
        id: updateDialog
        UpdateNotifyPanel {
            parent: root
            scaleUI: root._scaleUI
            width: root.width - 2 * 50 * root._scaleUI
            anchors.centerIn: parent
        }
    }
    Loader {
        id: dialogLoader
        sourceComponent: controller.dialog === MobileViewController.QuitConfirmation ? quitDialog
                       : controller.dialog === MobileViewController.UpdateNotice ? updateDialog : null
        onLoaded: {
            controller.dialogCreated(item)
            item.open()
        }
    }
    Connections {
        target: dialogLoader.item
        function onClosed() {
            if (controller._curPopView === dialogLoader.item)
                controller.closeDialog()
        }
    }
}
