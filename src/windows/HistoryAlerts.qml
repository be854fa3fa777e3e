import QtQuick
import Velmora.Core
import Velmora.Browser
import Velmora.Windows

// The alerts of a history window, each up exactly while the controller's
// state for it is set: bookmark limit, clear all bookmarks, delete entry,
// deletion failure, bookmark save failure, a link the desktop could not
// open, a file it could not show, and the filter-history
// confirmation. Closing one any way clears its state.
Item {
    id: root

    required property HistoryWindowController controller

    readonly property var okButtons: [{ text: Localization.localizedText("alert_button_ok"), role: "default" }]
    function confirmButtons(destructiveKey) {
        return [{ text: Localization.localizedText("alert_button_cancel"), role: "cancel" },
                { text: Localization.localizedText(destructiveKey), role: "destructive" }]
    }

    component StateAlert: AlertDialog {
        property bool wanted: false
        onWantedChanged: wanted ? open() : close()
        Component.onCompleted: if (wanted) open()
    }

    StateAlert {
        objectName: "velmora.alert.bookmarkLimit"
        wanted: root.controller.showingBookmarkLimitAlert
        titleText: Localization.localizedText("alert_bookmark_limit_title")
        message: Localization.localizedFormat("alert_bookmark_limit_message", [root.controller.bookmarkLimitCount])
        buttons: root.okButtons
        onDismissed: root.controller.dismissBookmarkLimitAlert()
    }
    StateAlert {
        objectName: "velmora.alert.clearAllBookmarks"
        wanted: root.controller.showingClearBookmarksAlert
        titleText: Localization.localizedText("alert_clear_all_bookmarks_title")
        message: Localization.localizedFormat("alert_clear_all_bookmarks_message", [root.controller.bookmarkedItemCount])
        buttons: root.confirmButtons("alert_clear_all_bookmarks_title")
        onButtonTriggered: (index, role) => {
            if (role === "destructive")
                root.controller.confirmClearAllBookmarks()
        }
        onDismissed: root.controller.dismissClearBookmarksAlert()
    }
    StateAlert {
        objectName: "velmora.alert.deleteItem"
        wanted: root.controller.itemToDelete.length > 0
        titleText: Localization.localizedText("alert_delete_item_title")
        message: Localization.localizedText("alert_delete_item_message")
        buttons: root.confirmButtons("alert_button_delete")
        onButtonTriggered: (index, role) => {
            if (role === "destructive")
                root.controller.confirmDelete()
            else
                root.controller.cancelDelete()
        }
        // A button's own action runs after the alert closed; a close without
        // one cancels.
        onDismissed: Qt.callLater(root.controller.cancelDelete)
    }
    StateAlert {
        objectName: "velmora.alert.deleteFailure"
        wanted: root.controller.showingDeleteFailureAlert
        titleText: Localization.localizedText("alert_settings_delete_failed_title")
        message: root.controller.deleteFailureMessage
        buttons: root.okButtons
        onDismissed: root.controller.dismissDeleteFailureAlert()
    }
    StateAlert {
        objectName: "velmora.alert.bookmarkFailure"
        wanted: root.controller.showingBookmarkFailureAlert
        titleText: Localization.localizedText("alert_bookmark_save_failed_title")
        message: root.controller.bookmarkFailureMessage
        buttons: root.okButtons
        onDismissed: root.controller.dismissBookmarkFailureAlert()
    }
    StateAlert {
        objectName: "velmora.alert.openFailure"
        wanted: root.controller.showingOpenFailureAlert
        titleText: Localization.localizedText("alert_open_link_failed_title")
        message: Localization.localizedText("alert_open_link_failed_message")
        buttons: root.okButtons
        onDismissed: root.controller.dismissOpenFailureAlert()
    }
    StateAlert {
        objectName: "velmora.alert.revealFailure"
        wanted: root.controller.showingRevealFailureAlert
        titleText: Localization.localizedText("alert_reveal_file_failed_title")
        message: Localization.localizedText("alert_reveal_file_failed_message")
        buttons: root.okButtons
        onDismissed: root.controller.dismissRevealFailureAlert()
    }
    StateAlert {
        objectName: "velmora.alert.filterHistoryClear"
        wanted: root.controller.hasPendingFilterHistoryClear
        titleText: root.controller.pendingFilterHistoryClear.filterHistoryClearTitle
        message: root.controller.pendingFilterHistoryClear.filterHistoryClearMessage
        buttons: root.confirmButtons("alert_button_delete")
        onButtonTriggered: (index, role) => {
            if (role === "destructive")
                root.controller.confirmFilterHistoryClear()
            else
                root.controller.cancelFilterHistoryClear()
        }
        onDismissed: Qt.callLater(root.controller.cancelFilterHistoryClear)
    }
}
