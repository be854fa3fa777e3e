import QtQuick
import QtQuick.Window
import Velmora.Browser
import Velmora.Items

// One history entry, drawn by its type as a list row (`grid` false) or a
// grid card (`grid` true), with the keyboard-selection ring and the copy
// confirmation. Its inputs are the page model's roles of the entry. It
// never touches the store or the clipboard: copying goes through
// `copyAction`, a function the window supplies that takes the entry id and
// returns true when the copy-back succeeded; the other actions are signals
// with the entry id. Links and files are drawn by LinkOrFileEntry, with
// their open button first.
Item {
    id: root

    property bool grid: false

    // The entry (page model roles).
    property string entryId
    property string type: "text"
    property var textContent
    property var textSubType
    property var imageWidth: 0
    property var imageHeight: 0
    property string thumbnailId
    property var originalImagePath
    property bool isBookmarked: false
    property date timestamp
    property var sourceApp: null
    property var sourceAppName
    property var sourceAppBundleId
    // Links and files (LinkOrFileEntry reads them).
    property var linkTitle
    property var linkDescription
    property var linkImageURL
    property var filePath
    property var fileURLs
    property var fileSizeBytes: 0
    property var fileModifiedAt

    // From the window.
    property bool showTextSubType: true
    property bool isKeyboardSelected: false
    property int focusedActionIndex: -1
    // The window's view model: the entry it names in copyFeedbackItemId
    // shows the confirmation too.
    property var viewModel: null
    // function(entryId) -> bool
    property var copyAction: null
    // The surface the entries sit on (their corners are rounded against it).
    property color surfaceColor: Theme.window
    // Whether the action buttons are stops of the platform's focus chain
    // (see ItemActionPanel.inFocusChain).
    property bool actionsInFocusChain: true

    signal deleteRequested(string entryId)
    signal bookmarkRequested(string entryId)
    signal openRequested(string entryId)

    // Own confirmation, shown for one second after a copy that succeeded.
    property bool showCopyFeedback: false
    readonly property bool copyFeedbackOverlayState: showCopyFeedback
        || (viewModel !== null && viewModel !== undefined && entryId.length > 0
            && viewModel.copyFeedbackItemId === entryId)

    readonly property string displayType: ItemDisplay.normalizedType(type)
    readonly property string textPreview: ItemDisplay.textPreview(textContent)
    readonly property string imageDimensionText: ItemDisplay.imageDimensionText(Number(imageWidth || 0), Number(imageHeight || 0))
    readonly property bool hasSourceApp: sourceApp !== null && sourceApp !== undefined
        || (sourceAppBundleId !== undefined && sourceAppBundleId !== null && String(sourceAppBundleId).length > 0)
    readonly property var metadata: ({
        itemType: displayType,
        textSubType: displayType === "text" ? textSubType : undefined,
        showTextSubType: displayType === "text" && showTextSubType,
        timestamp: timestamp,
        isBookmarked: isBookmarked,
        hasSourceApp: hasSourceApp,
        sourceAppName: sourceAppName,
        sourceAppBundleId: sourceAppBundleId ? String(sourceAppBundleId) : ""
    })
    readonly property Item contentItem: loader.item

    // Copies through the window; only a copy that reports success shows the
    // confirmation. A second copy within the second does not prolong it.
    function copyWithFeedback() {
        const succeeded = copyAction ? copyAction(entryId) === true : false
        if (!succeeded)
            return false
        showCopyFeedback = true
        if (!feedbackTimer.running)
            feedbackTimer.start()
        return true
    }

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    // A screen reader hears an entry as one item of the window's list: its
    // content as the name, type, application and age as the description;
    // the keyboard selection is the selected (and, in a focused list, the
    // focused) item. The action buttons are its children.
    Accessible.role: Accessible.ListItem
    Accessible.name: ItemDisplay.accessibleName(type, textContent, linkTitle,
        displayType === "file" ? FileDisplay.title(fileURLs) : "",
        Number(imageWidth || 0), Number(imageHeight || 0))
    Accessible.description: ItemDisplay.accessibleDescription(metadata, ItemClock.now)
    Accessible.selectable: true
    Accessible.selected: isKeyboardSelected
    Accessible.focusable: true

    // The shared clock runs while a window showing entries is visible.
    readonly property var hostWindow: Window.window
    onHostWindowChanged: ItemClock.trackWindow(hostWindow)

    Timer {
        id: feedbackTimer
        interval: 1000
        onTriggered: root.showCopyFeedback = false
    }

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: root.displayType === "image"
            ? (root.grid ? imageCard : imageRow)
            : root.displayType === "link" || root.displayType === "file" ? linkOrFileEntry
            : (root.grid ? textCard : textRow)
    }
    Component { id: linkOrFileEntry; LinkOrFileEntry { entry: root } }

    // While the entry holds the window's keyboard, the keyboard focus inside
    // it follows the focused action: on that action's button, or on the
    // entry itself when none is focused. Qt tells a screen reader of focus
    // moves, never of the outline, and reports every item on the way to the
    // focus as focused; so only the entry or one button has it, and each
    // move is announced. Focus is never taken from another control: the
    // rule acts only where the keyboard already is in this entry.
    readonly property Item actionPanel: contentItem ? (contentItem.actionPanel || null) : null
    readonly property Item focusedActionButton: isKeyboardSelected && actionPanel
        ? actionPanel.focusedButton : null
    onFocusedActionButtonChanged: applyKeyboardFocus()
    onActiveFocusChanged: if (activeFocus) applyKeyboardFocus()
    onIsKeyboardSelectedChanged: if (!isKeyboardSelected) actionFocusRelease.restart()
    Connections {
        target: root.actionPanel
        // Buttons of a panel still fading in.
        function onVisibleChanged() { root.applyKeyboardFocus() }
    }
    function applyKeyboardFocus() {
        const inside = loader.activeFocus
        if (!root.activeFocus && !inside)
            return
        // A focused action whose button is being made (again) gets the
        // focus once it is there; meanwhile the focus stays where it is.
        if (isKeyboardSelected && focusedActionIndex >= 0) {
            const button = focusedActionButton
            if (button && !button.activeFocus)
                button.forceActiveFocus(Qt.TabFocusReason)
        } else if (inside && isKeyboardSelected) {
            root.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    // An entry left with a button focused keeps that focus in its view's
    // scope until another entry takes it; when none does (the selection
    // was dropped), the view itself gets the keyboard back. Checked on a
    // later turn, once another entry may have taken it, by a timer of the
    // entry's own, so nothing runs once the entry is destroyed.
    Timer {
        id: actionFocusRelease
        interval: 0
        onTriggered: if (!root.isKeyboardSelected && loader.focus) loader.focus = false
    }

    Binding {
        target: root.contentItem ? root.contentItem.actionPanel : null
        when: root.contentItem !== null && root.contentItem.actionPanel !== null
              && root.contentItem.actionPanel !== undefined
        property: "inFocusChain"
        value: root.actionsInFocusChain
    }

    Component {
        id: textRow
        TextRowView {
            title: root.textPreview
            metadata: root.metadata
            isBookmarked: root.isBookmarked
            isKeyboardSelected: root.isKeyboardSelected
            focusedActionIndex: root.focusedActionIndex
            onCopyRequested: root.copyWithFeedback()
            onBookmarkRequested: root.bookmarkRequested(root.entryId)
            onDeleteRequested: root.deleteRequested(root.entryId)
        }
    }
    Component {
        id: textCard
        TextGridView {
            title: root.textPreview
            metadata: root.metadata
            surfaceColor: root.surfaceColor
            isBookmarked: root.isBookmarked
            isKeyboardSelected: root.isKeyboardSelected
            focusedActionIndex: root.focusedActionIndex
            onCopyRequested: root.copyWithFeedback()
            onBookmarkRequested: root.bookmarkRequested(root.entryId)
            onDeleteRequested: root.deleteRequested(root.entryId)
        }
    }
    Component {
        id: imageRow
        ImageRowView {
            hasSourceApp: root.hasSourceApp
            sourceAppName: root.sourceAppName
            sourceAppBundleId: root.metadata.sourceAppBundleId
            timestamp: root.timestamp
            isBookmarked: root.isBookmarked
            thumbnailId: root.thumbnailId
            dimension: root.imageDimensionText
            surfaceColor: root.surfaceColor
            isKeyboardSelected: root.isKeyboardSelected
            focusedActionIndex: root.focusedActionIndex
            onCopyRequested: root.copyWithFeedback()
            onBookmarkRequested: root.bookmarkRequested(root.entryId)
            onDeleteRequested: root.deleteRequested(root.entryId)
        }
    }
    Component {
        id: imageCard
        ImageGridView {
            thumbnailId: root.thumbnailId
            originalImagePath: root.originalImagePath ? String(root.originalImagePath) : ""
            dimension: root.imageDimensionText
            metadata: root.metadata
            surfaceColor: root.surfaceColor
            isBookmarked: root.isBookmarked
            isKeyboardSelected: root.isKeyboardSelected
            focusedActionIndex: root.focusedActionIndex
            onCopyRequested: root.copyWithFeedback()
            onBookmarkRequested: root.bookmarkRequested(root.entryId)
            onDeleteRequested: root.deleteRequested(root.entryId)
        }
    }

    // The keyboard-selection ring, drawn inside the entry's edge.
    Rectangle {
        objectName: "selectionRing"
        anchors.fill: parent
        radius: ItemStyle.cornerRadius
        color: "transparent"
        border.width: 2.5
        border.color: Theme.highlight
        antialiasing: true
        opacity: root.isKeyboardSelected ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
    }

    CopyFeedbackOverlay {
        objectName: "copyFeedback"
        anchors.centerIn: parent
        isVisible: root.copyFeedbackOverlayState
        style: root.grid ? CopyFeedbackOverlay.Regular : CopyFeedbackOverlay.Compact
    }
}
