import QtQuick
import Velmora.Browser
import Velmora.Items

// A text entry as a grid card: up to six lines of the preview with a chip
// counting its characters, over the metadata footer.
GridCard {
    id: root

    property string title
    property var metadata: ({})

    itemType: "text"

    previewData: Rectangle {
        anchors.fill: parent
        color: ItemStyle.previewFill

        Text {
            objectName: "titleText"
            anchors.fill: parent
            anchors.margins: 12
            text: root.title
            textFormat: Text.PlainText
            font: Theme.font(13)
            color: Theme.primary
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: 6
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignTop
        }
        ItemChip {
            objectName: "characterCountChip"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
            text: ItemDisplay.characterCountText(root.title)
        }
    }
    metadataData: GridMetadata {
        width: parent.width
        itemType: root.metadata.itemType ?? "text"
        textSubType: root.metadata.textSubType
        showTextSubType: root.metadata.showTextSubType ?? false
        timestamp: root.metadata.timestamp ?? new Date(NaN)
        isBookmarked: root.metadata.isBookmarked ?? false
        hasSourceApp: root.metadata.hasSourceApp ?? false
        sourceAppName: root.metadata.sourceAppName
        sourceAppBundleId: root.metadata.sourceAppBundleId ?? ""
    }
}
