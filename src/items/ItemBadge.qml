import QtQuick
import QtQuick.Layouts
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
    property string text

    readonly property int iconSpacing: grid ? 2 : 4
    readonly property int horizontalPadding: grid ? 6 : 8
    readonly property int verticalPadding: grid ? 2 : 4
    readonly property int appIconSide: grid ? 14 : 16
    readonly property bool hasAppIcon: iconSource.toString().length > 0 && appIcon.status === Image.Ready && appIcon.implicitWidth > 1

    implicitWidth: content.implicitWidth + 2 * horizontalPadding
    implicitHeight: content.implicitHeight + 2 * verticalPadding
    radius: height / 2
    color: Theme.quaternary

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: root.horizontalPadding
        anchors.rightMargin: root.horizontalPadding
        anchors.topMargin: root.verticalPadding
        anchors.bottomMargin: root.verticalPadding
        spacing: root.iconSpacing

        SymbolImage {
            visible: root.symbol.length > 0
            name: root.symbol
            tint: "secondary"
            pointSize: 12
            Layout.alignment: Qt.AlignVCenter
        }
        Image {
            id: appIcon
            visible: root.hasAppIcon
            source: root.iconSource
            asynchronous: true
            sourceSize: Qt.size(root.appIconSide * 2, root.appIconSide * 2)
            fillMode: Image.PreserveAspectFit
            smooth: true
            Layout.preferredWidth: root.appIconSide
            Layout.preferredHeight: root.appIconSide
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            id: label
            text: root.text
            textFormat: Text.PlainText
            font: Theme.font(12)
            color: Theme.secondary
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
