import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser
import Velmora.Windows

// The expanded window's root view: the filter list beside the page's
// entries as rows or cards (the stored layout choice), with the window's
// keyboard navigation and alerts. It fills whatever its window gives it.
Item {
    id: root

    required property ClipboardViewModel viewModel
    property QtObject clipboardService
    property QtObject updateService

    readonly property bool isGridLayout: ExpandedViewLayoutSetting.isGridLayout
    readonly property alias pageModel: page
    readonly property alias controller: controller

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

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ExpandedFilterSidebar {
            Layout.fillHeight: true
            Layout.preferredWidth: Math.max(implicitWidth, Math.min(250, root.width / 6))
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
        ExpandedDetailContent {
            id: detail
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: root.viewModel
            page: page
            controller: controller
            isGridLayout: root.isGridLayout
        }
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
