import QtQuick
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Items

// The metadata line at the top of a list row: type badge, source
// application, bookmark mark, and the relative age at the trailing end.
RowLayout {
    id: root

    property string itemType: "text"
    property var textSubType
    property bool showTextSubType: false
    property date timestamp
    property bool isBookmarked: false
    property bool hasSourceApp: false
    property var sourceAppName
    property string sourceAppBundleId

    implicitHeight: 20
    spacing: 8

    RowBadge {
        id: typeBadge
        objectName: "typeBadge"
        symbol: ItemDisplay.typeSymbol(root.itemType)
        text: ItemDisplay.typeLabel(root.itemType, root.textSubType, root.showTextSubType)
        Layout.alignment: Qt.AlignTop
        Layout.minimumWidth: implicitWidth
    }
    RowBadge {
        objectName: "appBadge"
        visible: root.hasSourceApp
        iconSource: root.sourceAppBundleId.length > 0 ? "image://appicon/" + encodeURIComponent(root.sourceAppBundleId) : ""
        text: ItemDisplay.appName(root.sourceAppName)
        Layout.alignment: Qt.AlignTop
        // A long name is elided; it never pushes the age off the line.
        Layout.maximumWidth: Math.max(48, root.width - typeBadge.width - timeText.implicitWidth
            - (root.isBookmarked ? bookmark.width + root.spacing : 0) - 3 * root.spacing)
        Layout.preferredWidth: implicitWidth
    }
    SymbolImage {
        id: bookmark
        objectName: "bookmarkMark"
        visible: root.isBookmarked
        name: "bookmark.fill"
        tint: "yellow"
        pointSize: 14
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
    }
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 0
    }
    ItemTimeText {
        id: timeText
        objectName: "timeText"
        timestamp: root.timestamp
        maximumLineCount: 1
        Layout.alignment: Qt.AlignTop
        Layout.minimumWidth: implicitWidth
    }
}
