import QtQuick
import Velmora.Browser
import Velmora.Items

// The link and file views of the per-type dispatch: builds the row or card
// of `entry` (a ClipboardItemView) with the values derived from its roles,
// and forwards the actions to it.
Loader {
    id: root

    required property Item entry
    readonly property bool isLink: entry.displayType === "link"
    readonly property Item actionPanel: item ? item.actionPanel : null

    sourceComponent: isLink ? (entry.grid ? linkCard : linkRow) : (entry.grid ? fileCard : fileRow)

    Component {
        id: linkRow
        LinkRowView {
            url: root.entry.textContent !== undefined && root.entry.textContent !== null ? String(root.entry.textContent) : ""
            title: root.entry.linkTitle
            description: root.entry.linkDescription
            imageURL: root.entry.linkImageURL
            metadata: root.entry.metadata
            isBookmarked: root.entry.isBookmarked
            isKeyboardSelected: root.entry.isKeyboardSelected
            focusedActionIndex: root.entry.focusedActionIndex
            onOpenRequested: root.entry.openRequested(root.entry.entryId)
            onCopyRequested: root.entry.copyWithFeedback()
            onBookmarkRequested: root.entry.bookmarkRequested(root.entry.entryId)
            onDeleteRequested: root.entry.deleteRequested(root.entry.entryId)
        }
    }
    Component {
        id: linkCard
        LinkGridView {
            url: root.entry.textContent !== undefined && root.entry.textContent !== null ? String(root.entry.textContent) : ""
            title: root.entry.linkTitle
            description: root.entry.linkDescription
            imageURL: root.entry.linkImageURL
            metadata: root.entry.metadata
            surfaceColor: root.entry.surfaceColor
            isBookmarked: root.entry.isBookmarked
            isKeyboardSelected: root.entry.isKeyboardSelected
            focusedActionIndex: root.entry.focusedActionIndex
            onOpenRequested: root.entry.openRequested(root.entry.entryId)
            onCopyRequested: root.entry.copyWithFeedback()
            onBookmarkRequested: root.entry.bookmarkRequested(root.entry.entryId)
            onDeleteRequested: root.entry.deleteRequested(root.entry.entryId)
        }
    }
    Component {
        id: fileRow
        FileRowView {
            title: FileDisplay.title(root.entry.fileURLs)
            directoryPath: FileDisplay.directoryPath(root.entry.fileURLs, root.entry.filePath)
            fileSize: FileDisplay.sizeText(Number(root.entry.fileSizeBytes || 0))
            modifiedDate: root.entry.fileModifiedAt
            previewPath: FileDisplay.previewPath(root.entry.fileURLs)
            metadata: root.entry.metadata
            surfaceColor: root.entry.surfaceColor
            isBookmarked: root.entry.isBookmarked
            isKeyboardSelected: root.entry.isKeyboardSelected
            focusedActionIndex: root.entry.focusedActionIndex
            onOpenRequested: root.entry.openRequested(root.entry.entryId)
            onCopyRequested: root.entry.copyWithFeedback()
            onBookmarkRequested: root.entry.bookmarkRequested(root.entry.entryId)
            onDeleteRequested: root.entry.deleteRequested(root.entry.entryId)
        }
    }
    Component {
        id: fileCard
        FileGridView {
            title: FileDisplay.title(root.entry.fileURLs)
            directoryPath: FileDisplay.directoryPath(root.entry.fileURLs, root.entry.filePath)
            fileSize: FileDisplay.sizeText(Number(root.entry.fileSizeBytes || 0))
            modifiedDate: root.entry.fileModifiedAt
            previewPath: FileDisplay.previewPath(root.entry.fileURLs)
            metadata: root.entry.metadata
            surfaceColor: root.entry.surfaceColor
            isBookmarked: root.entry.isBookmarked
            isKeyboardSelected: root.entry.isKeyboardSelected
            focusedActionIndex: root.entry.focusedActionIndex
            onOpenRequested: root.entry.openRequested(root.entry.entryId)
            onCopyRequested: root.entry.copyWithFeedback()
            onBookmarkRequested: root.entry.bookmarkRequested(root.entry.entryId)
            onDeleteRequested: root.entry.deleteRequested(root.entry.entryId)
        }
    }
}
