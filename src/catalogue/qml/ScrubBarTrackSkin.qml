import QtQuick

// The scrub bar's track: one look in every state (up, down, over, disabled).
Rectangle {
    radius: height / 2
    color: "#5a6472"
    border.color: "#2a313b"
    border.width: 1
}
