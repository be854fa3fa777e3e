import QtQuick
import QtTest
import Velmora.Browser
import Velmora.Windows

// While an alert of a history window is up, the list's keys stand aside:
// Return answers the alert and never copies the entry behind it; arrows do
// not move the selection. Once it is down, the keys work again.
Item {
    id: top
    width: 728
    height: 600

    CompactView {
        id: view
        anchors.fill: parent
        viewModel: testViewModel
        rounded: false
    }

    TestCase {
        name: "AlertKeys"
        when: windowShown

        function alert(name) {
            return findChild(view, name)
        }

        function init() {
            testHelper.reset()
            testHelper.addText("older entry")
            testHelper.addText("newest entry")
            view.pageModel.flush()
            compare(view.pageModel.count, 2)
            testViewModel.selectedItemId = view.pageModel.itemIds[0]
            top.forceActiveFocus()
        }

        function test_returnConfirmsTheDeleteAlert() {
            const writes = testHelper.pasteboardWrites()
            const selected = testViewModel.selectedItemId
            view.controller.requestDelete(selected)
            const dialog = alert("velmora.alert.deleteItem")
            verify(dialog)
            tryCompare(dialog, "opened", true)
            verify(view.controller.isKeyboardNavigationSuspended)

            keyClick(Qt.Key_Down)
            compare(testViewModel.selectedItemId, selected)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            tryCompare(view.pageModel, "count", 1)
            compare(testHelper.storedCount(), 1)
            compare(testHelper.pasteboardWrites(), writes)
            // The selection moved on to the remaining entry.
            tryCompare(testViewModel, "selectedItemId", view.pageModel.itemIds[0])
        }

        function test_escapeCancelsAndKeysComeBack() {
            const selected = testViewModel.selectedItemId
            view.controller.requestClearAllBookmarks()
            const dialog = alert("velmora.alert.clearAllBookmarks")
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            verify(!view.controller.showingClearBookmarksAlert)
            verify(!view.controller.isKeyboardNavigationSuspended)
            compare(testHelper.storedCount(), 2)

            // Down moves, Return copies once the alert is gone.
            const writes = testHelper.pasteboardWrites()
            keyClick(Qt.Key_Down)
            compare(testViewModel.selectedItemId, view.pageModel.itemIds[1])
            verify(testViewModel.selectedItemId !== selected)
            keyClick(Qt.Key_Return)
            tryVerify(() => testHelper.pasteboardWrites() === writes + 1)
        }
    }
}
