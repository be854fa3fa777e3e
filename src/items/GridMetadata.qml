import QtQuick
import Velmora.Browser
import Velmora.Items

// The two-line footer under a card's preview: type badge and bookmark mark,
// then source application and relative age, padded 10. Badges are cut to
// the card's width (elided); the age keeps its place and wraps when the
// card is too narrow for it.
Item {
    id: root

    property bool showTextSubType: false
    property bool isBookmarked: false
    property bool hasSourceApp: false
    property var sourceAppName
    property string sourceAppBundleId
    property date timestamp
    property string itemType: "text"
    property var textSubType

    readonly property int padding: 10
    readonly property int spacing: 6
    readonly property real innerWidth: Math.max(0, width - 2 * padding)
    readonly property real sourceLineY: padding + typeBadge.height + spacing
    readonly property real sourceLineHeight: Math.max(appBadge.implicitHeight, timeText.height)

    implicitWidth: 240
    implicitHeight: sourceLineY + sourceLineHeight + padding

    GridBadge {
        id: typeBadge
        objectName: "typeBadge"
        x: root.padding
        y: root.padding
        width: Math.min(implicitWidth, root.innerWidth - (root.isBookmarked ? bookmark.width + root.spacing : 0))
        symbol: ItemDisplay.typeSymbol(root.itemType)
        text: ItemDisplay.typeLabel(root.itemType, root.textSubType, root.showTextSubType)
    }
    SymbolImage {
        id: bookmark
        objectName: "bookmarkMark"
        visible: root.isBookmarked
        anchors.right: parent.right
        anchors.rightMargin: root.padding
        anchors.verticalCenter: typeBadge.verticalCenter
        name: "bookmark.fill"
        tint: "yellow"
        pointSize: 14
    }

    GridBadge {
        id: appBadge
        objectName: "appBadge"
        visible: root.hasSourceApp
        x: root.padding
        y: root.sourceLineY + (root.sourceLineHeight - height) / 2
        width: Math.min(implicitWidth, root.innerWidth - timeText.width - root.spacing)
        iconSource: root.sourceAppBundleId.length > 0 ? "image://appicon/" + encodeURIComponent(root.sourceAppBundleId) : ""
        text: ItemDisplay.appName(root.sourceAppName)
    }
    ItemTimeText {
        id: timeText
        objectName: "timeText"
        anchors.right: parent.right
        anchors.rightMargin: root.padding
        y: root.sourceLineY + (root.sourceLineHeight - height) / 2
        // Whole when it fits beside a short badge; otherwise it wraps.
        width: Math.min(implicitWidth, Math.max(root.innerWidth / 2,
            root.innerWidth - (root.hasSourceApp ? Math.min(appBadge.implicitWidth, 60) + root.spacing : 0)))
        timestamp: root.timestamp
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
    }
}
