import QtQuick
import Velmora.Browser
import Velmora.Items

// A file entry as a list row: the metadata line over the file's name,
// folder and details, with its preview at the trailing end.
RowCard {
    id: root

    property string title
    property var directoryPath
    property var fileSize
    property var modifiedDate
    // The local path of the file to preview ("" for none).
    property string previewPath
    property var metadata: ({})
    property color surfaceColor: Theme.window
    readonly property bool isRowHovered: isHovered

    itemType: "file"

    metadataData: RowMetadata {
        anchors.fill: parent
        itemType: "file"
        showTextSubType: false
        timestamp: root.metadata.timestamp ?? new Date(NaN)
        isBookmarked: root.metadata.isBookmarked ?? false
        hasSourceApp: root.metadata.hasSourceApp ?? false
        sourceAppName: root.metadata.sourceAppName
        sourceAppBundleId: root.metadata.sourceAppBundleId ?? ""
    }
    contentData: Item {
        anchors.fill: parent

        FileTexts {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.right: preview.left
            anchors.rightMargin: 12
            title: root.title
            directoryPath: root.directoryPath
            fileSize: root.fileSize
            modifiedDate: root.modifiedDate
            card: false
        }
        FilePreviewImageView {
            id: preview
            objectName: "filePreviewImage"
            anchors.right: parent.right
            anchors.top: parent.top
            width: 60
            height: 60
            path: root.previewPath
            targetSize: Qt.size(60, 60)
            symbolFontSize: 28

            CornerMask {
                cornerRadius: 8
                surfaceColor: Qt.tint(root.surfaceColor, ItemStyle.rowFill)
            }
        }
    }
}
