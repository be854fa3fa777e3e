import QtQuick
import Velmora.Browser
import Velmora.Items

// A link entry as a list row: the metadata line over the address, title and
// description, with the page's preview image at the trailing end.
RowCard {
    id: root

    property string url
    property var title
    property var description
    property var imageURL
    property var metadata: ({})
    readonly property bool isRowHovered: isHovered

    itemType: "link"

    metadataData: RowMetadata {
        anchors.fill: parent
        itemType: "link"
        showTextSubType: false
        timestamp: root.metadata.timestamp ?? new Date(NaN)
        isBookmarked: root.metadata.isBookmarked ?? false
        hasSourceApp: root.metadata.hasSourceApp ?? false
        sourceAppName: root.metadata.sourceAppName
        sourceAppBundleId: root.metadata.sourceAppBundleId ?? ""
    }
    contentData: Item {
        anchors.fill: parent

        LinkTexts {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.right: thumbnail.left
            anchors.rightMargin: 12
            url: root.url
            title: LinkDisplay.webText(root.title, 1)
            description: LinkDisplay.webText(root.description, 1)
            descriptionLines: 1
        }
        LinkThumbnail {
            id: thumbnail
            anchors.right: parent.right
            anchors.top: parent.top
            side: 60
            radius: 8
            imageURL: LinkDisplay.previewImageURL(root.imageURL)
            surfaceColor: Qt.tint(Theme.window, ItemStyle.rowFill)
        }
    }
}
