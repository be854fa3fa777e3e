import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Velmora.Core
import Velmora.Browser
import Velmora.Windows

// The compact panel's root view: the filter list beside the search header
// and the page's entries, 728 x 600, with the window's keyboard navigation
// and alerts.
Item {
    id: root

    required property ClipboardViewModel viewModel
    property QtObject clipboardService
    property QtObject updateService
    // Rounded corners need a compositor; without one the panel is square.
    property bool rounded: true

    readonly property alias pageModel: page
    readonly property alias controller: controller

    signal settingsPressed()
    signal expandedPressed()

    implicitWidth: 728
    implicitHeight: 600

    ClipboardPageModel {
        id: page
        viewModel: root.viewModel
    }
    HistoryWindowController {
        id: controller
        viewModel: root.viewModel
        pageModel: page
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: root.rounded ? 20 : 0
        color: Theme.window
        border.color: Theme.materialBorder
        border.width: 1
        antialiasing: true

        RowLayout {
            anchors.fill: parent
            anchors.margins: root.rounded ? 6 : 1
            spacing: 0

            CompactFilterSidebar {
                Layout.fillHeight: true
                Layout.preferredWidth: implicitWidth
                Layout.topMargin: 6
                viewModel: root.viewModel
                historyIndex: page.historyIndex
                filterableApps: controller.filterableApps
                onRequestClearHistory: (filterId) => controller.requestFilterHistoryClear(filterId)
            }
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Theme.separator
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                CompactHeaderView {
                    id: header
                    Layout.fillWidth: true
                    updateService: root.updateService
                    searchText: root.viewModel.searchText
                    onSearchTextChanged: if (root.viewModel.searchText !== searchText) root.viewModel.searchText = searchText
                    onSettingsPressed: root.settingsPressed()
                    onExpandedPressed: root.expandedPressed()
                }
                CompactDetailContent {
                    id: detail
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 4
                    viewModel: root.viewModel
                    page: page
                    controller: controller
                    opacity: 1
                }
            }
        }
    }

    FilterCrossFade { target: detail; viewModel: root.viewModel }

    // The panel is shown and hidden many times: every presentation starts at
    // the newest entry, with the keyboard on the list rather than in the
    // search field. Done when the panel goes and again as it comes, so
    // entries added while it was hidden are not above the first frame.
    function resetForPresentation() {
        header.searchField.leaveField()
        detail.scrollToTop()
    }
    Connections {
        target: root.Window.window
        function onVisibleChanged() { root.resetForPresentation() }
        function onActiveChanged() { Qt.callLater(root.focusSearchWithoutEntries) }
    }

    // With no entry shown there is no list to take the keyboard as the
    // panel comes up (on a first run, right after the welcome guide): the
    // search field takes it then, so some control has the focus and a
    // person can start there. A control that has the focus keeps it.
    function focusSearchWithoutEntries() {
        const window = root.Window.window
        if (!window || !window.active || page.count > 0)
            return
        const focus = window.activeFocusItem
        for (let up = focus; up && focus !== root; up = up.parent) {
            if (up === root)
                return
        }
        header.searchField.focusField()
    }

    ClipboardItemKeyboardNavigationModifier {
        objectName: "velmora.keyboardNavigation"
        selectionOwner: root.viewModel
        itemIds: page.itemIds
        isGridLayout: false
        isSuspended: controller.isKeyboardNavigationSuspended
        focusRegion: detail.activeView
        actionsForItem: function(id) { return controller.availableActions(id) }
        onCopyRequested: (itemId) => controller.copyItemWithFeedback(itemId)
        onPerformActionRequested: (itemId, action) => controller.performAction(itemId, action)
    }

    HistoryFocusRegions { }

    HistoryAlerts { controller: controller }
}
