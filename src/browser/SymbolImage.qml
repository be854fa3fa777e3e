import QtQuick
import Velmora.Browser

// One of the project's symbols, tinted. `tint` is a Theme colour role
// ("secondary", "blue", ...) or a colour. `pointSize` is the size of the
// text the symbol stands next to; the symbol's box is a little larger so its
// ink matches the text's height.
Item {
    id: root

    property string name
    property var tint: "primary"
    property real pointSize: Theme.bodySize
    readonly property int side: Math.max(1, Math.round(pointSize * 1.2))
    readonly property string tintName: typeof tint === "string" ? tint : ("" + tint)
    // The tint in the current palette. Theme.revision takes part in the
    // result, so every palette change (dark to light as well as light to
    // dark) gives the colour, and with it the image, anew.
    readonly property color color: Theme.revision >= 0 ? Theme.color(tintName) : "transparent"
    readonly property alias status: image.status

    implicitWidth: side
    implicitHeight: side
    Accessible.ignored: true

    Image {
        id: image
        objectName: "symbolImage"
        anchors.centerIn: parent
        width: root.side
        height: root.side
        sourceSize: Qt.size(root.side, root.side)
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: root.name.length > 0 ? Theme.tintedSymbol(root.name, root.color) : ""
    }
}
