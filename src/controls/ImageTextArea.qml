import QtQuick
import Vexilon.Controls

// A multi-line text input in the application's own look (ImageTextAreaSkin): a border with a
// shadow, a fill, the scrolling text and a prompt while the text is empty. As on any Qt Quick
// text area, line breaking (`wrapMode`), the paddings (`padding` and the four sides, which
// follow `padding` until set themselves) and `verticalAlignment` are set on the area; the
// skin hands them on to its text display and its prompt.
FocusScope {
    id: area
    property string text
    property string placeholderText
    property font font
    property color color: "#1f2d3d"
    property color placeholderTextColor: "#8a96a6"
    property bool readOnly: false
    property int inputMethodHints: Qt.ImhNone

    property bool borderVisible: true
    property color borderColor: "#8fa3bb"
    property real borderAlpha: 1
    property color fillColor: "#ffffff"

    property int wrapMode: TextEdit.Wrap
    property real padding: 6
    property real leftPadding: padding
    property real topPadding: padding
    property real rightPadding: padding
    property real bottomPadding: padding
    property int verticalAlignment: TextEdit.AlignTop

    readonly property alias textDisplay: skin.textDisplay
    readonly property alias promptDisplay: skin.promptDisplay
    readonly property alias currentState: skin.currentState
    readonly property int length: text.length

    signal editingFinished()

    implicitWidth: 400
    implicitHeight: 160
    activeFocusOnTab: true

    ImageTextAreaSkin {
        id: skin
        objectName: "imageTextAreaSkin"
        anchors.fill: parent
        host: area
    }
}
