import QtQuick
import Velmora.Browser
import Velmora.Items

// A link entry as a grid card: the page's preview image above the address,
// title and description, over the metadata footer.
GridCard {
    id: root

    property string url
    property var title
    property var description
    property var imageURL
    property var metadata: ({})

    itemType: "link"

    previewData: Rectangle {
        anchors.fill: parent
        color: ItemStyle.previewFill

        Column {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            LinkThumbnail {
                side: 56
                radius: 12
                imageURL: LinkDisplay.previewImageURL(root.imageURL)
                surfaceColor: Qt.tint(Qt.tint(root.surfaceColor, ItemStyle.cardFill), ItemStyle.previewFill)
            }
            LinkTexts {
                width: parent.width
                url: root.url
                title: LinkDisplay.webText(root.title, 1)
                description: LinkDisplay.webText(root.description, 2)
                descriptionLines: 2
                card: true
            }
        }
    }
    metadataData: GridMetadata {
        width: parent.width
        itemType: "link"
        showTextSubType: false
        timestamp: root.metadata.timestamp ?? new Date(NaN)
        isBookmarked: root.metadata.isBookmarked ?? false
        hasSourceApp: root.metadata.hasSourceApp ?? false
        sourceAppName: root.metadata.sourceAppName
        sourceAppBundleId: root.metadata.sourceAppBundleId ?? ""
    }
}
