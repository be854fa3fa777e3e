import QtQuick
import QtQuick.Controls
import Velmora.Core
import Velmora.Browser

// The filter list of a history window: all entries, bookmarked, the four
// entry types and the source applications. Selecting a row assigns its
// filter to the view model (a reselected row resets the page as well); the
// type and application rows offer to clear their history by context menu
// (right button or the Menu key).
ListView {
    id: root

    required property ClipboardViewModel viewModel
    // The applications to list, in order (HistoryWindowController.filterableApps).
    property var filterableApps: []
    // Gives the clearable counts of the context menu.
    property ClipboardHistoryIndex historyIndex: null
    property bool expanded: false

    signal requestClearHistory(string filterId)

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

    objectName: "velmora.sidebar"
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
        height: isDivider ? 13 : Math.max(30, titleLabel.implicitHeight + 10)
        objectName: isDivider ? "" : "velmora.sidebar.row." + modelData.filterId
        Accessible.name: title
        Accessible.role: Accessible.ListItem
        Accessible.selected: isSelected

        Rectangle {
            visible: row.isDivider
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            width: parent.width - 24
            height: 1
            color: Theme.separator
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

        function openMenu(x, y) {
            clearItem.clearableCount = root.historyIndex ? root.historyIndex.clearableCountForId(modelData.filterId) : 0
            menu.popup(row, x, y)
        }

        Menu {
            id: menu
            MenuItem {
                id: clearItem
                property int clearableCount: 0
                objectName: "velmora.sidebar.clearHistory"
                text: Localization.localizedText("dashboard_clear_filter_history")
                enabled: clearableCount > 0
                palette.text: enabled ? Theme.red : Theme.tertiary
                onTriggered: root.requestClearHistory(row.modelData.filterId)
            }
        }
    }
}
