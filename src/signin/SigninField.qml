import QtQuick

// A caption and a one-line input, in design units scaled by scaleUI. `touched` is sent
// when the input is pressed.
Item {
    id: row
    property real scaleUI: 1
    property alias caption: captionLabel.text
    property alias input: field
    property alias text: field.text
    property alias echoMode: field.echoMode
    property alias placeholderText: field.placeholderText
    property alias inputMethodHints: field.inputMethodHints
    property alias inputName: field.objectName
    signal touched()
    width: 500 * scaleUI
    height: 70 * scaleUI

    Text {
        id: captionLabel
        width: 130 * row.scaleUI
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Math.max(1, 26 * row.scaleUI)
        color: "#0b2447"
        elide: Text.ElideRight
    }
    Rectangle {
        id: box
        x: captionLabel.width
        width: parent.width - x
        height: parent.height
        radius: 12 * row.scaleUI
        color: "#ffffff"
        border.width: Math.max(1, (field.activeFocus ? 3 : 2) * row.scaleUI)
        border.color: field.activeFocus ? "#f08a24" : "#9fb6d3"

        TextInput {
            id: field
            property string placeholderText
            anchors.fill: parent
            leftPadding: 16 * row.scaleUI
            rightPadding: 16 * row.scaleUI
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            font.pixelSize: Math.max(1, 26 * row.scaleUI)
            color: "#1f2d3d"
            selectionColor: "#f08a24"
            selectedTextColor: "#ffffff"
            passwordCharacter: "\u25cf"
            selectByMouse: true
        }
        Text {
            x: field.leftPadding
            width: field.width - field.leftPadding - field.rightPadding
            height: field.height
            verticalAlignment: Text.AlignVCenter
            text: field.placeholderText
            font: field.font
            color: "#9aa7b6"
            elide: Text.ElideRight
            visible: field.length === 0 && !field.preeditText
        }
        // Tells of the press and lets the input take it.
        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => {
                row.touched()
                mouse.accepted = false
            }
        }
    }
}
