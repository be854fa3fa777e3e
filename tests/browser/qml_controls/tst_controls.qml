import QtQuick
import QtQuick.Controls
import QtTest
import Velmora.Core
import Velmora.Browser

Item {
    id: root
    width: 640
    height: 480

    ClipboardHeaderView {
        id: header
        width: root.width
        searchFieldColumns: 28
        ClipboardHeaderIconButton { systemName: "gearshape"; help: "Settings" }
    }

    TextField {
        id: otherField
        objectName: "otherField"
        y: 60
        width: 200
    }

    // The selection holder a window's view model stands for.
    QtObject {
        id: owner
        property string selectedItemId: ""
        property var focusedActionIndex: undefined
        onSelectedItemIdChanged: focusedActionIndex = undefined
    }

    ClipboardItemKeyboardNavigationModifier {
        id: navigation
        selectionOwner: owner
        itemIds: ["00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002"]
        actionsForItem: function(id) { return [ClipboardItemAction.Copy, ClipboardItemAction.Bookmark,
                                              ClipboardItemAction.Delete] }
    }

    LoadMoreFooter {
        id: footer
        y: 120
        width: root.width
    }

    AlertDialog {
        id: alert
        titleText: "Delete?"
        message: "<b>not markup</b>"
        buttons: [{ text: "Cancel", role: "cancel" }, { text: "Delete", role: "destructive" }]
    }

    ClipboardSearchEmptyState { id: emptyState; y: 200 }
    CopyFeedbackOverlay { id: regularOverlay; x: 300; y: 200 }
    CopyFeedbackOverlay { id: compactOverlay; x: 450; y: 200; style: CopyFeedbackOverlay.Compact }
    ClipboardHeaderIconButton {
        id: outlined
        x: 20; y: 400
        systemName: "trash"
        SelectionOutline { id: outline }
    }

    // Its own field for the sizing checks, which change its texts and font.
    ClipboardSearchField { id: sizingField; x: 300; y: 440; columns: 20 }

    SignalSpy { id: clearSpy; target: emptyState; signalName: "clear" }
    SignalSpy { id: loadMoreSpy; target: footer; signalName: "loadMore" }
    SignalSpy { id: alertButtonSpy; target: alert; signalName: "buttonTriggered" }
    SignalSpy { id: dismissedSpy; target: alert; signalName: "dismissed" }
    SignalSpy { id: copySpy; target: navigation; signalName: "copyRequested" }

    TestCase {
        name: "Controls"
        when: windowShown

        function init() {
            header.searchText = ""
            owner.selectedItemId = ""
            header.forceActiveFocus()
            loadMoreSpy.clear()
            alertButtonSpy.clear()
            dismissedSpy.clear()
            copySpy.clear()
        }

        function findClearButton() {
            return findChild(header, "velmora.search.clear")
        }

        function test_searchFieldClearButton() {
            const field = findChild(header, "velmora.search.field")
            verify(field)
            compare(field.placeholderText, Localization.localizedText("clipboard_search_placeholder"))
            compare(field.Accessible.name, field.placeholderText)
            const clear = findClearButton()
            verify(!clear.visible)

            field.forceActiveFocus()
            keyClick(Qt.Key_A)
            compare(header.searchText, "a")
            tryVerify(() => clear.visible)

            otherField.forceActiveFocus()
            mouseClick(clear)
            compare(header.searchText, "")
            verify(!clear.visible)
            verify(field.activeFocus, "the field keeps the keyboard after clearing")
        }

        function placeholderOf(field) {
            for (let i = 0; i < field.children.length; ++i) {
                const child = field.children[i]
                if (child.text !== undefined && child.text === field.placeholderText && child.truncated !== undefined)
                    return child
            }
            return null
        }

        // The field's width follows its font and its placeholder, within
        // bounds: a longer placeholder widens it until it shows whole, a
        // very long one stops at maximumColumns, a larger font widens it.
        function test_searchFieldSizesFromFontAndPlaceholder() {
            const field = sizingField.field
            const placeholder = placeholderOf(field)
            verify(placeholder)
            field.placeholderText = "Search"
            const base = sizingField.implicitWidth
            verify(base > 0)

            field.placeholderText = "Rechercher dans tout l'historique"
            verify(sizingField.implicitWidth > base)
            sizingField.width = sizingField.implicitWidth
            tryVerify(() => placeholder.width >= placeholder.implicitWidth && !placeholder.truncated,
                      1000, "the longer placeholder shows whole")

            field.placeholderText = "x".repeat(400)
            const capped = sizingField.implicitWidth
            verify(capped < placeholder.implicitWidth, "bounded")
            field.placeholderText = "x".repeat(800)
            compare(sizingField.implicitWidth, capped)

            field.placeholderText = "Search"
            field.font.pixelSize = 2 * field.font.pixelSize
            verify(sizingField.implicitWidth > 1.6 * base, "a font twice as large widens the field")
        }

        function test_ctrlFFocusesSearchWhileAnotherFieldIsEdited() {
            const field = findChild(header, "velmora.search.field")
            otherField.forceActiveFocus()
            otherField.text = "draft"
            keyClick(Qt.Key_F, Qt.ControlModifier | Qt.ShiftModifier)
            wait(20)
            verify(otherField.activeFocus, "Ctrl+Shift+F passes on")

            keyClick(Qt.Key_F, Qt.ControlModifier)
            tryVerify(() => field.activeFocus)
            compare(otherField.text, "draft")
            compare(header.searchText, "", "the key is not typed into the field")
        }

        function test_alertKeys() {
            alert.open()
            tryVerify(() => alert.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !alert.visible)
            compare(alertButtonSpy.count, 1)
            compare(alertButtonSpy.signalArguments[0][1], "cancel")
            tryCompare(dismissedSpy, "count", 1)

            alert.open()
            tryVerify(() => alert.opened)
            keyClick(Qt.Key_Return)
            tryVerify(() => !alert.visible)
            compare(alertButtonSpy.count, 2)
            compare(alertButtonSpy.signalArguments[1][1], "destructive")
            tryCompare(dismissedSpy, "count", 2)
        }

        function test_emptyStateClears() {
            const button = findChild(emptyState, "velmora.search.empty.clear")
            compare(button.text, Localization.localizedText("clipboard_search_clear"))
            mouseClick(button)
            compare(clearSpy.count, 1)
            mouseClick(button)
            compare(clearSpy.count, 2)
        }

        function test_copyFeedbackSizes() {
            compare(regularOverlay.contentPadding, 16)
            compare(regularOverlay.cornerRadius, 12)
            compare(regularOverlay.symbolSize, 32)
            compare(compactOverlay.contentPadding, 14)
            compare(compactOverlay.cornerRadius, 10)
            compare(compactOverlay.symbolSize, 28)
            // Hidden, it keeps its place at 80 % and opacity 0.
            compare(regularOverlay.opacity, 0)
            compare(regularOverlay.scale, 0.8)
            verify(regularOverlay.width > 0 && regularOverlay.height > 0)
            const width = regularOverlay.width
            regularOverlay.isVisible = true
            tryCompare(regularOverlay, "opacity", 1)
            tryCompare(regularOverlay, "scale", 1)
            compare(regularOverlay.width, width)
            regularOverlay.isVisible = false
            tryCompare(regularOverlay, "opacity", 0)
        }

        function test_selectionOutline() {
            compare(outline.opacity, 0)
            compare(outline.width, outlined.width + 6)
            compare(outline.x, -3)
            // As wide and as readable as every focus ring.
            compare(outline.border.width, 2)
            compare(outline.border.color, Theme.focusRing)
            outline.isSelected = true
            compare(outline.opacity, 1)
            compare(outline.radius, 6)
        }

        function test_loadMoreShortcut() {
            keyClick(Qt.Key_Down, Qt.ControlModifier)
            compare(loadMoreSpy.count, 1)
            keyClick(Qt.Key_Down)
            compare(loadMoreSpy.count, 1, "a plain Down never loads more")
        }

        function test_navigationInTheWindow() {
            keyClick(Qt.Key_Right)
            compare(owner.selectedItemId, "00000000-0000-4000-8000-000000000001")
            keyClick(Qt.Key_Down)
            compare(owner.selectedItemId, "00000000-0000-4000-8000-000000000002")
            keyClick(Qt.Key_Tab)
            compare(owner.focusedActionIndex, 0)
            keyClick(Qt.Key_Escape)
            compare(owner.focusedActionIndex, undefined)
            keyClick(Qt.Key_Return)
            compare(copySpy.count, 1)

            // A text field being edited gets every key.
            otherField.forceActiveFocus()
            otherField.text = "ab"
            otherField.cursorPosition = 2
            keyClick(Qt.Key_Left)
            compare(otherField.cursorPosition, 1)
            compare(owner.selectedItemId, "00000000-0000-4000-8000-000000000002")

            // So does an open alert.
            header.forceActiveFocus()
            alert.open()
            tryVerify(() => alert.opened)
            keyClick(Qt.Key_Up)
            compare(owner.selectedItemId, "00000000-0000-4000-8000-000000000002")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !alert.visible)

            // Removing the selected entry drops the selection.
            navigation.itemIds = ["00000000-0000-4000-8000-000000000001"]
            compare(owner.selectedItemId, "")
        }
    }
}
