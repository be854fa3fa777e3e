import QtQuick
import Velmora.Core
import Velmora.Browser
import Velmora.Items

// An image entry as a list row: the thumbnail square at the trailing end,
// the type line and the dimension capsule at the leading side, the age on a
// dark badge over the thumbnail's corner, and the action panel over that
// badge while the row is hovered or keyboard-selected.
Rectangle {
    id: root

    property bool hasSourceApp: false
    property var sourceAppName
    property string sourceAppBundleId
    property date timestamp
    property bool isBookmarked: false
    // The entry id when it has a stored thumbnail, else "".
    property string thumbnailId
    property string dimension
    property bool isKeyboardSelected: false
    property int focusedActionIndex: -1
    property color surfaceColor: Theme.window
    readonly property bool isRowHovered: hover.hovered
    readonly property bool showsActionPanel: isRowHovered || isKeyboardSelected
    readonly property alias actionPanel: panel

    signal copyRequested()
    signal bookmarkRequested()
    signal deleteRequested()

    implicitWidth: 320
    implicitHeight: ItemStyle.rowHeight
    radius: ItemStyle.cornerRadius
    color: ItemStyle.rowFill
    antialiasing: true

    HoverHandler {
        id: hover
    }

    // 1. The thumbnail square (or the placeholder) at the trailing end.
    Rectangle {
        id: thumbnailFrame
        anchors.right: parent.right
        anchors.top: parent.top
        width: 120
        height: 120
        color: ItemStyle.previewFill
        clip: true

        SymbolImage {
            anchors.centerIn: parent
            visible: thumbnail.status !== Image.Ready || thumbnail.implicitWidth <= 1
            name: "photo"
            tint: "secondary"
            pointSize: 36
        }
        Image {
            id: thumbnail
            objectName: "thumbnail"
            anchors.fill: parent
            source: root.thumbnailId.length > 0 ? "image://thumbnail/" + root.thumbnailId : ""
            sourceSize: Qt.size(240, 240)
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            smooth: true
        }
    }

    // Only the trailing corners of the square are rounded: the row's own.
    CornerMask {
        surfaceColor: root.surfaceColor
    }

    // 2. The information column, clear of the thumbnail.
    Column {
        id: infoColumn
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        anchors.rightMargin: 132
        spacing: 8

        Item {
            id: typeLine
            width: parent.width
            height: 20

            RowBadge {
                id: imageTypeBadge
                objectName: "typeBadge"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "photo"
                text: Localization.localizedText("clipboard_item_type_image")
            }
            RowBadge {
                id: appBadge
                objectName: "appBadge"
                visible: root.hasSourceApp
                x: imageTypeBadge.width + 8
                anchors.verticalCenter: parent.verticalCenter
                // Elided when the line is too short for the whole name.
                width: Math.max(0, Math.min(implicitWidth, typeLine.width - x
                    - (root.isBookmarked ? imageBookmark.width + 8 : 0)))
                iconSource: root.sourceAppBundleId.length > 0 ? "image://appicon/" + encodeURIComponent(root.sourceAppBundleId) : ""
                text: ItemDisplay.appName(root.sourceAppName)
            }
            SymbolImage {
                id: imageBookmark
                objectName: "bookmarkMark"
                visible: root.isBookmarked
                x: (appBadge.visible ? appBadge.x + appBadge.width : imageTypeBadge.width) + 8
                anchors.verticalCenter: parent.verticalCenter
                name: "bookmark.fill"
                tint: "yellow"
                pointSize: 14
            }
        }
        Rectangle {
            objectName: "dimensionCapsule"
            visible: root.dimension.length > 0
            width: dimensionText.implicitWidth + 16
            height: dimensionText.implicitHeight + 8
            radius: height / 2
            color: Theme.quaternary

            Text {
                id: dimensionText
                anchors.centerIn: parent
                text: root.dimension
                textFormat: Text.PlainText
                font: Theme.font(13)
                color: Theme.secondary
            }
        }
    }

    // 3. The age, white on a dark badge over the thumbnail's corner.
    Rectangle {
        objectName: "timeBadge"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        implicitWidth: timeText.implicitWidth + 16
        implicitHeight: timeText.implicitHeight + 8
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.4)
        // Under the action panel while it shows; the panel's material is
        // not opaque enough to hide it.
        opacity: 1 - panel.opacity

        Text {
            id: timeText
            anchors.centerIn: parent
            text: ItemDisplay.relativeAge(root.timestamp, ItemClock.now)
            textFormat: Text.PlainText
            font: Theme.font(11)
            color: "white"
        }
    }

    // 4. The action panel, over the age badge.
    RowActionPanel {
        id: panel
        objectName: "actionPanel"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        shown: root.showsActionPanel
        backgroundColor: Qt.tint(root.surfaceColor, ItemStyle.rowFill)
        isBookmarked: root.isBookmarked
        focusedActionIndex: root.focusedActionIndex
        itemType: "image"
        onCopyRequested: root.copyRequested()
        onBookmarkRequested: root.bookmarkRequested()
        onDeleteRequested: root.deleteRequested()
    }
}
