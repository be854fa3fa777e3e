import QtQuick
import Velmora.Browser
import Velmora.Items

// The frame of text, link and file rows: the metadata line (with the action
// panel at its trailing end while the row is hovered or keyboard-selected)
// over a 60-pixel content band, 120 pixels high in all, on gray at 0.1 with
// rounded corners. Hover counts anywhere in the row.
Rectangle {
    id: root

    property bool isKeyboardSelected: false
    property bool isBookmarked: false
    property int focusedActionIndex: -1
    property string itemType: "text"
    readonly property bool isHovered: hover.hovered
    readonly property bool showsActionPanel: isHovered || isKeyboardSelected
    property alias metadataData: metadataSlot.data
    property alias contentData: contentSlot.data
    readonly property alias actionPanel: panel
    // The surface the row sits on; with the row's fill over it, the colour
    // of the action panel, which must hide the metadata under it.
    property color surfaceColor: Theme.window

    signal openRequested()
    signal copyRequested()
    signal bookmarkRequested()
    signal deleteRequested()

    implicitHeight: ItemStyle.rowHeight
    implicitWidth: 320
    radius: ItemStyle.cornerRadius
    color: ItemStyle.rowFill
    antialiasing: true

    HoverHandler {
        id: hover
    }

    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Item {
            id: metadataSlot
            width: parent.width
            height: 20
        }
        Item {
            id: contentSlot
            width: parent.width
            height: 60
            clip: true
        }
    }

    RowActionPanel {
        id: panel
        objectName: "actionPanel"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.top
        anchors.verticalCenterOffset: 12 + 10
        shown: root.showsActionPanel
        backgroundColor: Qt.tint(root.surfaceColor, ItemStyle.rowFill)
        isBookmarked: root.isBookmarked
        focusedActionIndex: root.focusedActionIndex
        itemType: root.itemType
        onOpenRequested: root.openRequested()
        onCopyRequested: root.copyRequested()
        onBookmarkRequested: root.bookmarkRequested()
        onDeleteRequested: root.deleteRequested()
    }
}
