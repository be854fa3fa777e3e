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

    // The list a screen reader reads: the entries of the list or the grid.
    // Not the view itself: a view is a focus scope, and Qt reports every
    // focus scope on the way to the focused item as focused too, so with an
    // entry or one of its actions focused the screen reader would find two
    // or three objects focused. This plain item is focused exactly while
    // the view itself has the keyboard (no entry selected).
    Item {
        id: entries
        objectName: "velmora.detail.entries"
        anchors.fill: parent
        visible: root.page.count > 0
        Accessible.role: Accessible.List
        Accessible.name: root.accessibleListName
        // Tab cycles through the selected entry's actions without end; the
        // ways out are told here.
        Accessible.description: Localization.localizedText("accessibility_entries_keys")
        Accessible.focusable: true
        Accessible.focused: root.viewHasFocus

        Loader {
            id: listLoader
            anchors.fill: parent
            active: !root.gridShown
            visible: root.page.count > 0
            sourceComponent: ListView {
                id: listView
                objectName: "velmora.detail.list"
                clip: true
                // Rows that leave the page are destroyed, not kept aside for
                // reuse: a kept row stays a child of the view, and a screen
                // reader would count and read it as a shown entry. Making
                // rows anew costs no measurable time per keystroke.
                reuseItems: false
                spacing: 8
                topMargin: root.expanded ? 12 : 8
                bottomMargin: 4
                boundsBehavior: Flickable.StopAtBounds
                // The window's keyboard navigation moves the selection; the
                // view only holds the focus for it.
                activeFocusOnTab: true
                keyNavigationEnabled: false
                currentIndex: -1
                model: root.page
                header: HistoryBookmarkedHeader { detail: root; width: listView.width }
                footer: HistoryLoadMoreFooter { detail: root; width: listView.width }
                ScrollBar.vertical: EntriesScrollBar { }
                delegate: HistoryEntryView {
                    required property var model
                    detail: root
                    entry: model
                    grid: false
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
                // As the list's rows: no card kept aside for reuse.
                reuseItems: false
                topMargin: 12
                bottomMargin: 4
                leftMargin: root.sidePadding - 6
                rightMargin: root.sidePadding - 6
                boundsBehavior: Flickable.StopAtBounds
                activeFocusOnTab: true
                keyNavigationEnabled: false
                currentIndex: -1
                cellWidth: Math.floor((width - leftMargin - rightMargin) / 4)
                cellHeight: ItemStyle.previewHeight + 96
                model: root.page
                header: HistoryBookmarkedHeader { detail: root; width: gridView.width - gridView.leftMargin - gridView.rightMargin }
                footer: HistoryLoadMoreFooter { detail: root; width: gridView.width - gridView.leftMargin - gridView.rightMargin }
                ScrollBar.vertical: EntriesScrollBar { }
                // A plain item, no focus scope: the card's focus is the
                // grid's own, as a row's is the list's.
                delegate: Item {
                    id: cell
                    required property int index
                    required property var model
                    width: GridView.view.cellWidth
                    height: GridView.view.cellHeight
                    HistoryEntryView {
                        id: card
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
    }

    // The scroll bar of the entries beside the list, not in it: a screen
    // reader counts every object in a list as one of its items.
    component EntriesScrollBar: ScrollBar {
        parent: root
        x: root.width - width
        y: 0
        height: root.height
        visible: root.page.count > 0
        policy: ScrollBar.AsNeeded
        Accessible.name: root.accessibleListName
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

    // Empty page: no results for a search (once it has all its answers), or
    // no history at all.
    ClipboardSearchEmptyState {
        objectName: "velmora.detail.noResults"
        anchors.centerIn: parent
        visible: root.page.count === 0 && root.page.isSearching && !root.page.isSearchPending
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
