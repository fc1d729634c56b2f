import QtQuick

// A panel whose setup method is misspelt.
Item {
    property var calls: []
    function setGeoInf(g) { calls = calls.concat([g]) }
}
