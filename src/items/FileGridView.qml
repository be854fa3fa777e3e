import QtQuick
import Velmora.Browser
import Velmora.Items

// A file entry as a grid card: the file's preview filling the section, its
// name, folder and details on a material label in the bottom-leading
// corner, over the metadata footer.
GridCard {
    id: root

    property string title
    property var directoryPath
    property var fileSize
    property var modifiedDate
    property string previewPath
    property var metadata: ({})

    itemType: "file"

    previewData: Item {
        anchors.fill: parent

        FilePreviewImageView {
            objectName: "filePreviewImage"
            anchors.fill: parent
            path: root.previewPath
            targetSize: Qt.size(180, 160)
            symbolFontSize: 64
            iconBottomInset: infoLabel.height + 8
        }
        Rectangle {
            id: infoLabel
            objectName: "fileInfoLabel"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
            width: Math.min(texts.naturalWidth, parent.width - 16 - 12) + 12
            height: texts.implicitHeight + 8
            radius: 6
            color: Theme.material
            border.color: Theme.materialBorder
            border.width: 1

            FileTexts {
                id: texts
                x: 6
                y: 4
                width: parent.width - 12
                title: root.title
                directoryPath: root.directoryPath
                fileSize: root.fileSize
                modifiedDate: root.modifiedDate
                card: true
            }
        }
    }
    metadataData: GridMetadata {
        width: parent.width
        itemType: "file"
        showTextSubType: false
        timestamp: root.metadata.timestamp ?? new Date(NaN)
        isBookmarked: root.metadata.isBookmarked ?? false
        hasSourceApp: root.metadata.hasSourceApp ?? false
        sourceAppName: root.metadata.sourceAppName
        sourceAppBundleId: root.metadata.sourceAppBundleId ?? ""
    }
}
