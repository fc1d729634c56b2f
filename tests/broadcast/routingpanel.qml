import QtQuick

// Stands at a panel's address in the routing test: records what the screen hands it.
Item {
    property var calls: []
    function record(name, args) { calls = calls.concat([[name].concat(args)]) }
    function setCam(i) { record("setCam", [i]) }
    function setGeoInfo(g) { record("setGeoInfo", [g]) }
    function setSnapMsg(s) { record("setSnapMsg", [s]) }
    function setChannel(id, label, kind) { record("setChannel", [id, label, kind]) }
    function setNum(n) { record("setNum", [n]) }
    function setPlayUrl(u) { record("setPlayUrl", [u]) }
}
