import QtQuick
import QtQuick.Window
import Velmora.Browser
import Velmora.Items

// An image entry as a grid card: the picture filling the 160-pixel preview
// (the stored thumbnail at once, then the full-size file decoded off the
// main thread at the size shown), the dimensions in a chip at its
// bottom-leading corner, and the metadata footer.
GridCard {
    id: root

    property string thumbnailId
    property string originalImagePath
    property string dimension
    property var metadata: ({})

    itemType: "image"

    previewData: Rectangle {
        id: preview
        anchors.fill: parent
        color: ItemStyle.previewFill

        // Decode at the shown size, in steps, so resizing the window does not
        // decode again for every pixel.
        readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        readonly property size decodeSize: Qt.size(Math.ceil(width / 160) * 160 * pixelRatio,
            ItemStyle.previewHeight * pixelRatio)

        SymbolImage {
            anchors.centerIn: parent
            visible: (thumbnail.status !== Image.Ready || thumbnail.implicitWidth <= 1) && fullImage.status !== Image.Ready
            name: "photo"
            tint: "secondary"
            pointSize: 48
        }
        Image {
            id: thumbnail
            objectName: "thumbnail"
            anchors.fill: parent
            visible: fullImage.status !== Image.Ready
            source: root.thumbnailId.length > 0 ? "image://thumbnail/" + root.thumbnailId : ""
            sourceSize: Qt.size(240, 240)
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            smooth: true
        }
        Image {
            id: fullImage
            objectName: "fullImage"
            anchors.fill: parent
            source: root.originalImagePath.length > 0 && preview.width > 0
                ? ItemDisplay.fileUrl(root.originalImagePath) : ""
            sourceSize: preview.decodeSize
            asynchronous: true
            cache: false
            fillMode: Image.PreserveAspectCrop
            smooth: true
        }
        ItemChip {
            objectName: "dimensionChip"
            visible: root.dimension.length > 0
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
            pixelSize: 15
            text: root.dimension
        }
    }
    metadataData: GridMetadata {
        width: parent.width
        itemType: "image"
        showTextSubType: false
        timestamp: root.metadata.timestamp ?? new Date(NaN)
        isBookmarked: root.metadata.isBookmarked ?? false
        hasSourceApp: root.metadata.hasSourceApp ?? false
        sourceAppName: root.metadata.sourceAppName
        sourceAppBundleId: root.metadata.sourceAppBundleId ?? ""
    }
}
