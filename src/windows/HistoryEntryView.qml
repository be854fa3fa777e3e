import QtQuick
import Velmora.Browser
import Velmora.Items

// The row or card of one entry of a history window's page, wired to the
// window's handlers.
ClipboardItemView {
    id: view

    // The detail content it sits in (view model, controller, settings).
    required property Item detail
    // The entry's roles (a delegate's `model`).
    required property var entry

    entryId: entry.id
    type: entry.type ? String(entry.type) : "text"
    textContent: entry.textContent
    textSubType: entry.textSubType
    imageWidth: entry.imageWidth
    imageHeight: entry.imageHeight
    thumbnailId: entry.thumbnailId ? String(entry.thumbnailId) : ""
    originalImagePath: entry.originalImagePath
    linkTitle: entry.linkTitle
    linkDescription: entry.linkDescription
    linkImageURL: entry.linkImageURL
    filePath: entry.filePath
    fileURLs: entry.fileURLs
    fileSizeBytes: entry.fileSizeBytes
    fileModifiedAt: entry.fileModifiedAt
    isBookmarked: entry.isBookmarked
    timestamp: entry.timestamp
    sourceApp: entry.sourceApp
    sourceAppName: entry.sourceAppName
    sourceAppBundleId: entry.sourceAppBundleId

    showTextSubType: detail.showTextSubType
    // The list takes Tab for the selected entry's actions.
    actionsInFocusChain: false
    isKeyboardSelected: detail.viewModel.selectedItemId === entryId
    // The selected entry has the view's focus. A newly selected entry takes
    // it first, which takes it from the one before in the same step; were
    // the old entry to let go first, the list itself would hold the focus
    // for a moment and be announced, with its long description, before
    // every entry. With no entry selected any more, the list gets it back.
    onIsKeyboardSelectedChanged: {
        if (isKeyboardSelected)
            focus = true
        else
            Qt.callLater(view.dropFocus)
    }
    function dropFocus() {
        if (!isKeyboardSelected)
            focus = false
    }
    Component.onCompleted: if (isKeyboardSelected) focus = true
    focusedActionIndex: isKeyboardSelected ? detail.viewModel.focusedActionIndex : -1
    viewModel: detail.viewModel
    copyAction: function(entryId) { return view.detail.controller.copyItemForDetail(entryId) }
    onDeleteRequested: (entryId) => detail.controller.requestDelete(entryId)
    onBookmarkRequested: (entryId) => detail.controller.toggleBookmark(entryId)
    onOpenRequested: (entryId) => detail.controller.openItem(entryId)
}
