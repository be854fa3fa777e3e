import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser
import Velmora.Windows

// The expanded window's root view: the header strip above the filter list
// and the page's entries as rows or cards (the stored layout choice), with
// the window's keyboard navigation and alerts. It fills whatever its window
// gives it.
Item {
    id: root

    required property ClipboardViewModel viewModel
    property QtObject clipboardService
    property QtObject updateService
    // The height of the header strip at the top.
    property int headerHeight: 44

    readonly property bool isGridLayout: ExpandedViewLayoutSetting.isGridLayout
    readonly property alias pageModel: page
    readonly property alias controller: controller

    signal settingsPressed()

    implicitWidth: 1200
    implicitHeight: 700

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
        anchors.fill: parent
        color: Theme.window
    }

    // The header strip (search field and buttons) runs across the top, where
    // a title-bar accessory would stand; the filters and the entries share
    // the rest. Declared in reading order, filters, header, entries: Tab
    // and screen readers go through the window in the order of the items.
    ExpandedFilterSidebar {
        id: sidebar
        anchors.left: parent.left
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: Math.max(implicitWidth, Math.min(250, root.width / 6))
        viewModel: root.viewModel
        historyIndex: page.historyIndex
        filterableApps: controller.filterableApps
        onRequestClearHistory: (filterId) => controller.requestFilterHistoryClear(filterId)
    }
    Rectangle {
        id: divider
        anchors.left: sidebar.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: 1
        color: Theme.separator
    }
    ExpandedTitlebarHeaderView {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: root.headerHeight
        viewModel: root.viewModel
        updateService: root.updateService
        onSettingsPressed: root.settingsPressed()
    }
    ExpandedDetailContent {
        id: detail
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        viewModel: root.viewModel
        page: page
        controller: controller
        isGridLayout: root.isGridLayout
    }

    FilterCrossFade { target: detail; viewModel: root.viewModel }

    ClipboardItemKeyboardNavigationModifier {
        objectName: "velmora.keyboardNavigation"
        selectionOwner: root.viewModel
        itemIds: page.itemIds
        isGridLayout: root.isGridLayout
        columnCount: 4
        isSuspended: controller.isKeyboardNavigationSuspended
        focusRegion: detail.activeView
        actionsForItem: function(id) { return controller.availableActions(id) }
        onCopyRequested: (itemId) => controller.copyItemWithFeedback(itemId)
        onPerformActionRequested: (itemId, action) => controller.performAction(itemId, action)
    }

    HistoryFocusRegions { }

    HistoryAlerts { controller: controller }
}
