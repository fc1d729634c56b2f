import QtQuick
import QtQuick.Templates as T

// Draws an ImageTextArea: shadow, border, fill, the scrolling text display and the prompt.
// With `borderVisible` the border and shadow show, and the fill and the text display sit one
// pixel inside the area; the prompt then covers (w - 2) x (h - 2) at (1, 1). Without it the
// fill covers the whole area and the prompt (w - 1) x (h - 1) at (1, 1). The disabled states
// are drawn at half opacity.
Item {
    id: skin
    required property Item host   // the ImageTextArea
    readonly property alias textDisplay: textDisplay
    readonly property alias promptDisplay: promptDisplay
    readonly property bool showsPrompt: host.placeholderText.length > 0 && textDisplay.length === 0
                                        && textDisplay.preeditText.length === 0
    readonly property string currentState: (host.enabled ? "normal" : "disabled") + (showsPrompt ? "WithPrompt" : "")
    readonly property real borderInset: host.borderVisible ? 1 : 0

    opacity: host.enabled ? 1 : 0.5

    Rectangle {
        id: shadow
        objectName: "shadow"
        visible: skin.host.borderVisible
        y: 1
        width: parent.width
        height: parent.height
        color: "#26000000"
    }
    Rectangle {
        id: border
        objectName: "border"
        visible: skin.host.borderVisible
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(skin.host.borderColor.r, skin.host.borderColor.g, skin.host.borderColor.b,
                              skin.host.borderColor.a * skin.host.borderAlpha)
    }
    Rectangle {
        id: bgFill
        objectName: "bgFill"
        anchors.fill: parent
        anchors.margins: skin.borderInset
        color: skin.host.fillColor
    }

    Flickable {
        id: scroller
        objectName: "textScroller"
        anchors.fill: parent
        anchors.margins: skin.borderInset
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        T.TextArea.flickable: T.TextArea {
            id: textDisplay
            objectName: "textDisplay"
            focus: true
            text: skin.host.text
            onTextChanged: if (skin.host.text !== text) skin.host.text = text
            onEditingFinished: skin.host.editingFinished()
            font: skin.host.font
            color: skin.host.color
            readOnly: skin.host.readOnly
            inputMethodHints: skin.host.inputMethodHints
            selectByMouse: true
            selectionColor: "#1d5fa8"
            selectedTextColor: "#ffffff"
            background: null
            // Handed on from the area (bindings write only when the value changes).
            wrapMode: skin.host.wrapMode
            leftPadding: skin.host.leftPadding
            topPadding: skin.host.topPadding
            rightPadding: skin.host.rightPadding
            bottomPadding: skin.host.bottomPadding
            verticalAlignment: skin.host.verticalAlignment
        }
    }

    Text {
        id: promptDisplay
        objectName: "promptDisplay"
        visible: skin.showsPrompt
        x: 1
        y: 1
        width: skin.width - 1 - skin.borderInset
        height: skin.height - 1 - skin.borderInset
        text: skin.host.placeholderText
        font: skin.host.font
        color: skin.host.placeholderTextColor
        elide: Text.ElideRight
        clip: true
        wrapMode: skin.host.wrapMode
        leftPadding: skin.host.leftPadding
        topPadding: skin.host.topPadding
        rightPadding: skin.host.rightPadding
        bottomPadding: skin.host.bottomPadding
        verticalAlignment: skin.host.verticalAlignment
    }
}
