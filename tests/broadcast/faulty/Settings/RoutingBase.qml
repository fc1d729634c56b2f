import QtQuick

// The type a faulty panel is built on: its setup method is not the panel's own.
Item {
    property var calls: []
    function setSnapMsg(s) { calls = calls.concat([s]) }
}
