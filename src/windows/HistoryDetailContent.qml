import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Velmora.Core
import Velmora.Browser
import Velmora.Windows
import Velmora.Items

// The entries of a history window's page: rows in a list, or (expanded
// window, grid layout) cards four to a row, built lazily as they scroll into
// view; the bookmarked header above them while the bookmarked filter is in
// force; the load-more footer while more entries match; the empty-history or
// no-results state when the page is empty. A new filter or search starts at
// the top; a new keyboard selection is scrolled to the middle.
Item {
    id: root

    required property ClipboardViewModel viewModel
    required property ClipboardPageModel page
    required property HistoryWindowController controller
    property bool expanded: false
    property bool isGridLayout: false
    property bool showTextSubType: AppSetting.showTextSubType

    readonly property bool gridShown: expanded && isGridLayout
    readonly property int sidePadding: expanded ? 22 : 16
    readonly property bool isBookmarkedFilter: viewModel.selectedFilterId === "bookmarked"
    readonly property string scrollIdentity: viewModel.selectedFilterId + "|" + viewModel.searchText
    readonly property Item activeView: gridShown ? gridLoader.item : listLoader.item
    // The window's keyboard focus is on the list or grid itself (no entry
    // selected); an entry with the focus draws its own ring.
    readonly property bool viewHasFocus: activeView !== null && Window.activeFocusItem === activeView
    // What a screen reader calls the list: the filter in force.
    property string accessibleListName: Localization.localizedText("menu_dashboard")

    // Puts the keyboard on the entries (the selected one, if any).
    function focusEntries() {
        if (activeView && activeView.visible)
            activeView.forceActiveFocus(Qt.OtherFocusReason)
    }

    onScrollIdentityChanged: scrollToTop()

    // A new page is drawn anyway: the shared clock moves on with it, so the
    // rows show their ages as of now and the clock's next step is a minute
    // away. Otherwise an age would turn on a frame of its own, up to a
    // minute after the rows were drawn, right after some keystroke.
    Connections {
        target: root.page
        function onPageChanged() { ItemClock.tick() }
    }

    Connections {
        target: root.viewModel
        function onSelectedItemIdChanged() { root.scrollToSelection(true) }
    }

    // Back to the newest entry, without animation, top margin included
    // (positionViewAtBeginning alone leaves the margin scrolled away).
    function scrollToTop() {
        scrollAnimation.stop()
        const view = activeView
        if (!view)
            return
        view.positionViewAtBeginning()
        view.contentY = view.originY - view.topMargin
    }

    function scrollToSelection(animated) {
        const view = activeView
        const id = viewModel.selectedItemId
        if (!view || id.length === 0)
            return
        const row = page.rowOfId(id)
        if (row < 0)
            return
        scrollAnimation.stop()
        const from = view.contentY
        view.positionViewAtIndex(row, ListView.Center)
        const to = view.contentY
        if (!animated || from === to)
            return
        view.contentY = from
        scrollAnimation.target = view
        scrollAnimation.from = from
        scrollAnimation.to = to
        scrollAnimation.start()
    }

    NumberAnimation {
        id: scrollAnimation
        property: "contentY"
        duration: 150
        easing.type: Easing.InOutQuad
    }

    // Entries are read newest first, as they are shown, however the view
    // built its rows.
    AccessibleReadingOrder {
        container: root.activeView ? root.activeView.contentItem : null
    }

    Loader {
        id: listLoader
        anchors.fill: parent
        active: !root.gridShown
        visible: root.page.count > 0
        sourceComponent: ListView {
            id: listView
            objectName: "velmora.detail.list"
            clip: true
            reuseItems: true
            spacing: 8
            topMargin: root.expanded ? 12 : 8
            bottomMargin: 4
            boundsBehavior: Flickable.StopAtBounds
            // The window's keyboard navigation moves the selection; the
            // view only holds the focus for it.
            activeFocusOnTab: true
            keyNavigationEnabled: false
            currentIndex: -1
            Accessible.role: Accessible.List
            Accessible.name: root.accessibleListName
            Accessible.focusable: true
            model: root.page
            header: HistoryBookmarkedHeader { detail: root; width: listView.width }
            footer: HistoryLoadMoreFooter { detail: root; width: listView.width }
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: root.accessibleListName }
            delegate: HistoryEntryView {
                required property var model
                detail: root
                entry: model
                grid: false
                focus: isKeyboardSelected
                x: root.sidePadding
                width: ListView.view.width - 2 * root.sidePadding
                height: ItemStyle.rowHeight
            }
            Component.onCompleted: root.scrollToSelection(false)
        }
    }

    Loader {
        id: gridLoader
        anchors.fill: parent
        active: root.gridShown
        visible: root.page.count > 0
        sourceComponent: GridView {
            id: gridView
            objectName: "velmora.detail.grid"
            clip: true
            reuseItems: true
            topMargin: 12
            bottomMargin: 4
            leftMargin: root.sidePadding - 6
            rightMargin: root.sidePadding - 6
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            keyNavigationEnabled: false
            currentIndex: -1
            Accessible.role: Accessible.List
            Accessible.name: root.accessibleListName
            Accessible.focusable: true
            cellWidth: Math.floor((width - leftMargin - rightMargin) / 4)
            cellHeight: ItemStyle.previewHeight + 96
            model: root.page
            header: HistoryBookmarkedHeader { detail: root; width: gridView.width - gridView.leftMargin - gridView.rightMargin }
            footer: HistoryLoadMoreFooter { detail: root; width: gridView.width - gridView.leftMargin - gridView.rightMargin }
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: root.accessibleListName }
            delegate: FocusScope {
                id: cell
                required property int index
                required property var model
                width: GridView.view.cellWidth
                height: GridView.view.cellHeight
                focus: card.isKeyboardSelected
                HistoryEntryView {
                    id: card
                    focus: true
                    detail: root
                    grid: true
                    entry: cell.model
                    x: 6
                    width: cell.width - 12
                    height: cell.height - 12
                }
            }
            Component.onCompleted: root.scrollToSelection(false)
        }
    }

    // The focus ring of the list or grid while it has the keyboard with no
    // entry selected: 2 pixels in the accent colour, inside the edge.
    Rectangle {
        objectName: "velmora.detail.focusRing"
        anchors.fill: parent
        anchors.margins: 2
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: Theme.highlight
        visible: root.viewHasFocus
    }

    // Empty page: no results for a search, or no history at all.
    ClipboardSearchEmptyState {
        objectName: "velmora.detail.noResults"
        anchors.centerIn: parent
        visible: root.page.count === 0 && root.page.isSearching
        onClear: root.viewModel.searchText = ""
    }
    ColumnLayout {
        objectName: "velmora.detail.emptyHistory"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        visible: root.page.count === 0 && !root.page.isSearching
        spacing: root.expanded ? 12 : 8
        SymbolImage {
            Layout.alignment: Qt.AlignHCenter
            name: "doc.on.clipboard"
            tint: "gray"
            pointSize: root.expanded ? 48 : 32
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Localization.localizedText("empty_state_message")
            font: root.expanded ? Theme.headline : Theme.body
            color: Theme.secondary
        }
    }
}
