import QtQuick
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Items

// The two-line footer under a card's preview: type badge and bookmark mark,
// then source application and relative age.
ColumnLayout {
    id: root

    property bool showTextSubType: false
    property bool isBookmarked: false
    property bool hasSourceApp: false
    property var sourceAppName
    property string sourceAppBundleId
    property date timestamp
    property string itemType: "text"
    property var textSubType

    spacing: 6

    RowLayout {
        spacing: 6
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.topMargin: 10

        GridBadge {
            objectName: "typeBadge"
            symbol: ItemDisplay.typeSymbol(root.itemType)
            text: ItemDisplay.typeLabel(root.itemType, root.textSubType, root.showTextSubType)
            Layout.minimumWidth: Math.min(implicitWidth, 60)
            Layout.preferredWidth: implicitWidth
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            implicitHeight: 1
        }
        SymbolImage {
            objectName: "bookmarkMark"
            visible: root.isBookmarked
            name: "bookmark.fill"
            tint: "yellow"
            pointSize: 14
        }
    }
    RowLayout {
        spacing: 6
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.bottomMargin: 10
        // An entry without an application keeps the line's height.
        Layout.minimumHeight: appBadge.implicitHeight

        GridBadge {
            id: appBadge
            objectName: "appBadge"
            visible: root.hasSourceApp
            iconSource: root.sourceAppBundleId.length > 0 ? "image://appicon/" + encodeURIComponent(root.sourceAppBundleId) : ""
            text: ItemDisplay.appName(root.sourceAppName)
            Layout.minimumWidth: Math.min(implicitWidth, 40)
            Layout.preferredWidth: implicitWidth
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            implicitHeight: 1
        }
        ItemTimeText {
            objectName: "timeText"
            timestamp: root.timestamp
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: Math.min(implicitWidth, 60)
            Layout.fillWidth: true
        }
    }
}
