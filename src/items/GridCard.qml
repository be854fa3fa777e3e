import QtQuick
import Velmora.Browser
import Velmora.Items

// The frame of every grid card: the 160-pixel preview over the metadata
// footer, filling the column, on gray at 0.05 with rounded corners; the
// action panel sits in the top-trailing corner while the card is hovered or
// keyboard-selected, above the rounding.
Item {
    id: root

    property bool isKeyboardSelected: false
    property bool isBookmarked: false
    property int focusedActionIndex: -1
    property string itemType: "text"
    readonly property bool isHovered: hover.hovered
    readonly property bool showsActionPanel: isHovered || isKeyboardSelected
    property alias previewData: previewSlot.data
    property alias metadataData: metadataSlot.data
    // The surface the card sits on (its corners are rounded against it).
    property color surfaceColor: Theme.window
    readonly property alias actionPanel: panel

    signal openRequested()
    signal copyRequested()
    signal bookmarkRequested()
    signal deleteRequested()

    implicitWidth: 240
    implicitHeight: ItemStyle.previewHeight + metadataSlot.implicitHeight

    HoverHandler {
        id: hover
    }

    Rectangle {
        anchors.fill: parent
        radius: ItemStyle.cornerRadius
        color: ItemStyle.cardFill
        antialiasing: true
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Item {
            id: previewSlot
            width: parent.width
            height: ItemStyle.previewHeight
            clip: true
        }
        Item {
            id: metadataSlot
            width: parent.width
            implicitHeight: childrenRect.height
            height: implicitHeight
        }
    }

    CornerMask {
        surfaceColor: root.surfaceColor
    }

    GridActionPanel {
        id: panel
        objectName: "actionPanel"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        shown: root.showsActionPanel
        backgroundColor: Qt.tint(root.surfaceColor, ItemStyle.cardFill)
        isBookmarked: root.isBookmarked
        focusedActionIndex: root.focusedActionIndex
        itemType: root.itemType
        onOpenRequested: root.openRequested()
        onCopyRequested: root.copyRequested()
        onBookmarkRequested: root.bookmarkRequested()
        onDeleteRequested: root.deleteRequested()
    }
}
