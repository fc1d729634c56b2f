import QtQuick
import QtQuick.Templates as T

// A caption and a one-line input, in design units scaled by scaleUI.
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
    T.TextField {
        id: field
        x: captionLabel.width
        width: parent.width - x
        height: parent.height
        font.pixelSize: Math.max(1, 26 * row.scaleUI)
        leftPadding: 16 * row.scaleUI
        rightPadding: 16 * row.scaleUI
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        color: "#1f2d3d"
        selectionColor: "#f08a24"
        selectedTextColor: "#ffffff"
        passwordCharacter: "\u25cf"
        selectByMouse: true
        background: Rectangle {
            radius: 12 * row.scaleUI
            color: "#ffffff"
            border.width: Math.max(1, (field.activeFocus ? 3 : 2) * row.scaleUI)
            border.color: field.activeFocus ? "#f08a24" : "#9fb6d3"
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
        onPressed: row.touched()
    }
}
