import QtQuick
import Velmora.Browser
import Velmora.Items

// A text entry as a list row: the metadata line over up to three lines of
// the text preview, shown as plain text.
RowCard {
    id: root

    property string title
    // The metadata line's values: itemType, textSubType, showTextSubType,
    // timestamp, isBookmarked, hasSourceApp, sourceAppName, sourceAppBundleId.
    property var metadata: ({})

    itemType: "text"

    metadataData: RowMetadata {
        anchors.fill: parent
        itemType: root.metadata.itemType ?? "text"
        textSubType: root.metadata.textSubType
        showTextSubType: root.metadata.showTextSubType ?? false
        timestamp: root.metadata.timestamp ?? new Date(NaN)
        isBookmarked: root.metadata.isBookmarked ?? false
        hasSourceApp: root.metadata.hasSourceApp ?? false
        sourceAppName: root.metadata.sourceAppName
        sourceAppBundleId: root.metadata.sourceAppBundleId ?? ""
    }
    contentData: Text {
        objectName: "titleText"
        width: parent.width
        text: root.title
        textFormat: Text.PlainText
        font: Theme.font(15)
        color: Theme.primary
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        maximumLineCount: 3
        elide: Text.ElideRight
    }
}
