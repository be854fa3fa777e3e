import QtQuick
import Velmora.Browser
import Velmora.Items

// The capsule chip of metadata lines: an entry type (symbol and label) or a
// source application (icon and name). RowBadge and GridBadge set `grid`.
// The label is shown verbatim and elided when the badge is given less
// width than it would like (long application names never overflow).
Rectangle {
    id: root

    property bool grid: false
    // Type badge: a symbol name; application badge: an image URL.
    property string symbol
    property url iconSource
    property alias text: label.text

    readonly property int iconSpacing: grid ? 2 : 4
    readonly property int horizontalPadding: grid ? 6 : 8
    readonly property int verticalPadding: grid ? 2 : 4
    readonly property int appIconSide: grid ? 14 : 16
    readonly property bool hasSymbol: symbol.length > 0
    readonly property bool hasAppIcon: iconSource.toString().length > 0 && appIcon.status === Image.Ready
        && appIcon.implicitWidth > 1
    readonly property real leadingWidth: (hasSymbol ? symbolImage.implicitWidth + iconSpacing : 0)
        + (hasAppIcon ? appIconSide + iconSpacing : 0)

    implicitWidth: Math.ceil(leadingWidth + label.implicitWidth + 2 * horizontalPadding)
    implicitHeight: Math.max(label.implicitHeight, hasSymbol ? symbolImage.implicitHeight : 0,
        hasAppIcon ? appIconSide : 0) + 2 * verticalPadding
    radius: height / 2
    color: Theme.badgeFill

    SymbolImage {
        id: symbolImage
        visible: root.hasSymbol
        x: root.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        name: root.symbol
        tint: "secondary"
        pointSize: 12
    }
    Image {
        id: appIcon
        visible: root.hasAppIcon
        x: root.horizontalPadding + (root.hasSymbol ? symbolImage.implicitWidth + root.iconSpacing : 0)
        anchors.verticalCenter: parent.verticalCenter
        width: root.appIconSide
        height: root.appIconSide
        source: root.iconSource
        asynchronous: true
        sourceSize: Qt.size(root.appIconSide * 2, root.appIconSide * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    Text {
        id: label
        x: root.horizontalPadding + root.leadingWidth
        width: Math.max(0, root.width - x - root.horizontalPadding)
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        font: Theme.font(12)
        color: Theme.secondary
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
