import QtQuick
import QtQuick.Controls
import Velmora.Core
import Velmora.Browser
import Velmora.Windows

// The filter list of a history window: all entries, bookmarked, the four
// entry types and the source applications. Selecting a row assigns its
// filter to the view model (a reselected row resets the page as well); the
// type and application rows offer to clear their history by context menu
// (right button or the Menu key).
//
// The list a screen reader reads is this plain item, not the view inside
// it: the view is a focus scope, and Qt reports every focus scope on the
// way to the focused item as focused too. The selected row holds the
// keyboard focus itself, so entering the filters and every move of the
// selection is announced as that row taking the focus, with its name and
// count, and only that row is focused.
Item {
    id: sidebar

    required property ClipboardViewModel viewModel
    // The applications to list, in order (HistoryWindowController.filterableApps).
    property var filterableApps: []
    // Gives the clearable counts of the context menu.
    property ClipboardHistoryIndex historyIndex: null
    property bool expanded: false

    signal requestClearHistory(string filterId)

    objectName: "velmora.filters"
    implicitWidth: root.implicitWidth
    Accessible.role: Accessible.List
    Accessible.name: Localization.localizedText("accessibility_filters")

    ListView {
        id: root

        readonly property ClipboardViewModel viewModel: sidebar.viewModel
        readonly property var filterableApps: sidebar.filterableApps
        readonly property ClipboardHistoryIndex historyIndex: sidebar.historyIndex
        readonly property bool expanded: sidebar.expanded

        anchors.fill: parent

        readonly property var typeRows: [
            { kind: "type", filterId: "type-text", titleKey: "clipboard_item_type_text", symbol: "doc.text" },
            { kind: "type", filterId: "type-link", titleKey: "clipboard_item_type_link", symbol: "link" },
            { kind: "type", filterId: "type-file", titleKey: "clipboard_item_type_file", symbol: "doc.fill" },
            { kind: "type", filterId: "type-image", titleKey: "clipboard_item_type_image", symbol: "photo" }
        ]

        function buildRows() {
            const rows = [
                { kind: "all", filterId: "all", titleKey: "dashboard_section_all_items", symbol: "list.bullet" },
                { kind: "bookmarked", filterId: "bookmarked", titleKey: "dashboard_section_bookmarked", symbol: "bookmark.fill" },
                { kind: "divider" }
            ].concat(typeRows)
            const apps = filterableApps || []
            if (apps.length > 0) {
                rows.push({ kind: "divider" })
                for (let i = 0; i < apps.length; ++i) {
                    const app = apps[i]
                    const name = app.appName
                    rows.push({ kind: "app", filterId: "app-" + app.bundleIdentifier,
                                bundleId: app.bundleIdentifier,
                                appName: (name === undefined || name === null) ? null : String(name) })
                }
            }
            return rows
        }

        // Wide enough for the longest title in the chosen language and font,
        // within bounds: at least `minimumWidth`, at most `maximumWidth` (a
        // longer application name is cut at its end).
        property real minimumWidth: expanded ? 180 : 140
        property real maximumWidth: expanded ? 280 : 220
        readonly property real rowChrome: 2 * 8 + 2 * 6 + 20 + (expanded ? 6 : 4) + 4
        readonly property real widestTitle: {
            // Measured again once the metrics have the body font: the first
            // evaluation may come before it is set, and without application rows
            // nothing else would bring the binding back.
            titleMetrics.font
            let widest = 0
            const rows = model || []
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].kind !== "divider")
                    widest = Math.max(widest, titleMetrics.advanceWidth(titleOf(rows[i])))
            }
            return Math.ceil(widest)
        }
        function titleOf(row) {
            if (row.kind === "app")
                return row.appName !== null ? row.appName : Localization.localizedText("unknown_app")
            return row.titleKey ? Localization.localizedText(row.titleKey) : ""
        }
        FontMetrics {
            id: titleMetrics
            font: Theme.body
        }

        // Keyboard: one stop of the focus chain; Up and Down move the filter
        // (the selection follows), Home and End go to the first and last, the
        // Menu key or Shift+F10 opens the selected row's menu.
        function rowIndexOf(filterId) {
            const rows = model || []
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].kind !== "divider" && rows[i].filterId === filterId)
                    return i
            }
            return -1
        }
        function selectRow(index) {
            const rows = model || []
            if (index < 0 || index >= rows.length || rows[index].kind === "divider")
                return
            viewModel.selectedFilterId = rows[index].filterId
            positionViewAtIndex(index, ListView.Contain)
        }
        function stepRow(from, step) {
            const rows = model || []
            let index = from
            do {
                index += step
            } while (index >= 0 && index < rows.length && rows[index].kind === "divider")
            return index
        }
        function openSelectedRowMenu() {
            const index = rowIndexOf(viewModel.selectedFilterId)
            const row = index >= 0 ? itemAtIndex(index) : null
            if (!row || !row.hasMenu)
                return
            focusReturn.armed = true
            row.openMenu(row.width / 2, row.height / 2, true)
        }

        // A menu opened from the keyboard gives the keyboard back to the
        // filters once it is done: after the menu, and after the confirmation
        // its clear item leads to, however they close (a closing popup hands
        // the window's focus to whatever the window had before, the entries).
        // Armed when the menu opens; the first focus that lands outside every
        // popup afterwards comes here instead.
        QtObject {
            id: focusReturn
            property bool armed: false
            function inPopup(item) {
                const overlay = root.Overlay.overlay
                for (let up = item; up; up = up.parent) {
                    if (up === overlay)
                        return true
                }
                return false
            }
            function settle() {
                const window = root.Window.window
                if (!armed || !window || inPopup(window.activeFocusItem))
                    return
                armed = false
                if (!root.activeFocus)
                    root.forceActiveFocus(Qt.TabFocusReason)
            }
        }
        Connections {
            target: root.Window.window
            enabled: focusReturn.armed
            function onActiveFocusItemChanged() { Qt.callLater(focusReturn.settle) }
        }

        objectName: "velmora.sidebar"
        activeFocusOnTab: true
        keyNavigationEnabled: false
        currentIndex: -1
        Keys.onPressed: (event) => {
            const plain = !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
            const current = rowIndexOf(viewModel.selectedFilterId)
            const rows = model || []
            if (!plain)
                return
            if (event.key === Qt.Key_Up && !(event.modifiers & Qt.ShiftModifier)) {
                selectRow(stepRow(current, -1))
            } else if (event.key === Qt.Key_Down && !(event.modifiers & Qt.ShiftModifier)) {
                selectRow(stepRow(current, 1))
            } else if (event.key === Qt.Key_Home) {
                selectRow(stepRow(-1, 1))
            } else if (event.key === Qt.Key_End) {
                selectRow(stepRow(rows.length, -1))
            } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                openSelectedRowMenu()
            } else {
                return
            }
            event.accepted = true
        }
        implicitWidth: Math.max(minimumWidth, Math.min(maximumWidth, widestTitle + rowChrome))
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        topMargin: 8
        bottomMargin: 8
        model: buildRows()
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        delegate: Item {
            id: row

            required property var modelData
            required property int index
            readonly property bool isDivider: modelData.kind === "divider"
            readonly property bool isSelected: !isDivider && root.viewModel.selectedFilterId === modelData.filterId
            readonly property bool hasMenu: modelData.kind === "type" || modelData.kind === "app"
            readonly property string title: root.titleOf(modelData)

            width: ListView.view.width
            z: isSelected ? 1 : 0
            height: isDivider ? 13 : Math.max(30, titleLabel.implicitHeight + 10)
            objectName: isDivider ? "" : "velmora.sidebar.row." + modelData.filterId
            // A divider is drawing only; a filter is a selectable item that
            // says how many entries it holds.
            Accessible.ignored: isDivider
            Accessible.name: title
            Accessible.role: isDivider ? Accessible.NoRole : Accessible.ListItem
            Accessible.description: isDivider || !root.historyIndex ? ""
                : (root.historyIndex.count, root.historyIndex.bookmarkedCount,
                   Localization.localizedFormat("settings_storage_item_count",
                                                [root.historyIndex.filterItemCountForId(modelData.filterId)]))
            Accessible.selectable: !isDivider
            Accessible.selected: isSelected
            Accessible.focusable: !isDivider

            // The selected row has the view's focus. A newly selected row takes
            // it first, which takes it from the one before in the same step;
            // were the old row to let go first, the view itself would hold the
            // focus for a moment and be announced between the two.
            onIsSelectedChanged: {
                if (isSelected)
                    focus = true
                else
                    Qt.callLater(row.dropFocus)
            }
            function dropFocus() {
                if (!isSelected)
                    focus = false
            }
            Component.onCompleted: if (isSelected) focus = true

            Rectangle {
                visible: row.isDivider
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                height: 1
                color: Theme.separator
            }

            // The focus ring of the filter list: around the selected row, 2
            // pixels in the accent colour with a gap, so it shows against the
            // row's own accent fill and against the window.
            Rectangle {
                objectName: "velmora.sidebar.focusRing"
                visible: row.isSelected && root.activeFocus
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                anchors.topMargin: -4
                anchors.bottomMargin: -4
                radius: 10
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
            }

            Rectangle {
                visible: !row.isDivider
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                radius: 6
                color: row.isSelected ? Theme.highlight
                                      : (hover.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.06) : "transparent")

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 6
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    spacing: root.expanded ? 6 : 4

                    Item {
                        width: 20
                        height: 20
                        anchors.verticalCenter: parent.verticalCenter

                        SymbolImage {
                            anchors.centerIn: parent
                            visible: row.modelData.kind !== "app" || appIcon.status !== Image.Ready
                            name: row.modelData.kind === "app" ? "app" : (row.modelData.symbol || "")
                            pointSize: row.modelData.kind === "app" ? 16 : 12
                            tint: row.isSelected ? "highlightedText"
                                  : row.modelData.kind === "bookmarked" ? "yellow"
                                  : (row.modelData.kind === "app" && root.expanded) ? "secondary" : "primary"
                        }
                        Image {
                            id: appIcon
                            anchors.fill: parent
                            visible: status === Image.Ready
                            asynchronous: true
                            sourceSize: Qt.size(40, 40)
                            fillMode: Image.PreserveAspectFit
                            source: row.modelData.kind === "app"
                                    ? "image://appicon/" + encodeURIComponent(row.modelData.bundleId) : ""
                        }
                    }

                    Label {
                        id: titleLabel
                        objectName: "velmora.sidebar.title"
                        // The row says it already.
                        Accessible.ignored: true
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 20 - parent.spacing
                        text: row.title
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: row.isSelected ? Theme.highlightedText : Theme.primary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        wrapMode: Text.NoWrap
                    }
                }
            }

            HoverHandler { id: hover; enabled: !row.isDivider }

            TapHandler {
                enabled: !row.isDivider
                acceptedButtons: Qt.LeftButton
                onTapped: root.viewModel.selectedFilterId = row.modelData.filterId
            }
            TapHandler {
                enabled: row.hasMenu
                acceptedButtons: Qt.RightButton
                onTapped: (eventPoint) => row.openMenu(eventPoint.position.x, eventPoint.position.y)
            }

            function openMenu(x, y, fromKeyboard) {
                clearItem.clearableCount = root.historyIndex ? root.historyIndex.clearableCountForId(modelData.filterId) : 0
                menu.popup(row, x, y)
                // From the keyboard the menu opens on its first item, which
                // takes the focus: it is highlighted, and a screen reader
                // announces it as the menu opens. A disabled item cannot take
                // the focus; it is highlighted and announced all the same.
                if (!fromKeyboard)
                    return
                if (clearItem.enabled)
                    menu.currentIndex = 0
                else
                    clearItem.highlighted = true
            }
            AccessibleFocusAnnouncer {
                item: menu.opened && !clearItem.enabled && clearItem.highlighted ? clearItem : null
            }

            Menu {
                id: menu
                // Named after its filter, as the row is. Assistive technologies
                // read the name of the page the menu is drawn in, which the
                // menu's own title does not reach.
                title: row.title
                // The style's own list, less its scroll indicator: a menu of
                // one item never scrolls, and the indicator would be an
                // unnamed object in the menu.
                contentItem: ListView {
                    implicitHeight: contentHeight
                    model: menu.contentModel
                    interactive: false
                    clip: true
                    currentIndex: menu.currentIndex
                }
                onAboutToShow: {
                    const page = contentItem ? contentItem.parent : null
                    if (page && page.title !== undefined)
                        page.title = title
                }
                onClosed: clearItem.highlighted = false
                MenuItem {
                    id: clearItem
                    property int clearableCount: 0
                    objectName: "velmora.sidebar.clearHistory"
                    text: Localization.localizedText("dashboard_clear_filter_history")
                    enabled: clearableCount > 0
                    palette.text: enabled ? Theme.red : Theme.tertiary
                    onTriggered: sidebar.requestClearHistory(row.modelData.filterId)
                }
            }
        }
    }
}
