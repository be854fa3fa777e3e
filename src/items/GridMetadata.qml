import QtQuick
import Velmora.Browser
import Velmora.Items

// The two-line footer under a card's preview: type badge and bookmark mark,
// then source application and relative age, padded 10. When a narrow card
// (the window at its smallest, a long age in the language) has no room for
// the application and the age side by side, the age takes a line of its own
// under the application, so neither is cut nor wrapped; badges longer than
// the card are cut (elided).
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
    readonly property bool stacked: hasSourceApp
        && appBadge.implicitWidth + spacing + timeText.implicitWidth > innerWidth
    // The stacked footer has a line more in the same card: less padding.
    readonly property int verticalPadding: stacked ? 6 : padding
    readonly property real sourceLineY: verticalPadding + typeBadge.height + (stacked ? 4 : spacing)
    readonly property real sourceLineHeight: stacked ? appBadge.implicitHeight
                                                     : Math.max(appBadge.implicitHeight, timeText.height)

    implicitWidth: 240
    implicitHeight: sourceLineY + sourceLineHeight + (stacked ? 2 + timeText.height : 0) + verticalPadding

    GridBadge {
        id: typeBadge
        objectName: "typeBadge"
        x: root.padding
        y: root.verticalPadding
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
        width: Math.min(implicitWidth, root.stacked ? root.innerWidth
                                                    : root.innerWidth - timeText.width - root.spacing)
        iconSource: root.sourceAppBundleId.length > 0 ? "image://appicon/" + encodeURIComponent(root.sourceAppBundleId) : ""
        text: ItemDisplay.appName(root.sourceAppName)
    }
    ItemTimeText {
        id: timeText
        objectName: "timeText"
        // One line, at the trailing end of the application's line, or
        // under the application when stacked.
        width: Math.min(implicitWidth, root.innerWidth)
        x: root.stacked ? root.padding : root.width - root.padding - width
        y: root.stacked ? root.sourceLineY + root.sourceLineHeight + 2
                        : root.sourceLineY + (root.sourceLineHeight - height) / 2
        timestamp: root.timestamp
        horizontalAlignment: root.stacked ? Text.AlignLeft : Text.AlignRight
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
