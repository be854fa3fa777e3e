import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser

// Every shared control once, for screenshots in light and dark.
Pane {
    id: root

    property var symbolNames: []
    property bool showAlert: false

    width: 900
    height: 760
    padding: 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ClipboardHeaderView {
            Layout.fillWidth: true
            searchFieldColumns: 30
            horizontalPadding: 16
            topPadding: 12
            bottomPadding: 8
            actionsInline: false
            ClipboardHeaderIconButton { systemName: "gearshape"; help: "Settings" }
            ClipboardHeaderIconButton { systemName: "arrow.down.circle.fill"; tint: Theme.blue; help: "Update" }
            ClipboardHeaderIconButton { systemName: "square.grid.2x2"; help: "Grid" }
        }
        ClipboardHeaderView {
            Layout.fillWidth: true
            searchFieldColumns: 26
            horizontalPadding: 16
            topPadding: 0
            bottomPadding: 12
            actionsInline: true
            searchText: "日本語 search"
            ClipboardHeaderIconButton { systemName: "arrow.up.left.and.arrow.down.right"; help: "Expand" }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 24

            CopyFeedbackOverlay { isVisible: true; style: CopyFeedbackOverlay.Regular }
            CopyFeedbackOverlay { isVisible: true; style: CopyFeedbackOverlay.Compact }

            ColumnLayout {
                spacing: 14
                // Action buttons with the focus ring on the second.
                Row {
                    spacing: 10
                    Repeater {
                        model: [["doc.on.doc", "blue"], ["bookmark.fill", "yellow"], ["trash", "red"], ["safari", "blue"]]
                        delegate: Rectangle {
                            required property var modelData
                            required property int index
                            width: 26; height: 26; radius: 6
                            color: Theme.grayFill
                            SymbolImage { anchors.centerIn: parent; name: modelData[0]; tint: modelData[1]; pointSize: 13 }
                            SelectionOutline { isSelected: index === 1 }
                        }
                    }
                }
                Label { text: "Body 13"; font: Theme.body; color: Theme.primary }
                Label { text: "Secondary caption 10"; font: Theme.caption; color: Theme.secondary }
                Label { text: "Headline 13 · Title 17"; font: Theme.headline; color: Theme.primary }
                Label { text: "Title 17 한국어"; font: Theme.title; color: Theme.primary }
            }

            ClipboardSearchEmptyState { Layout.alignment: Qt.AlignVCenter }
        }

        LoadMoreFooter { Layout.fillWidth: true }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }

        GridLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            columns: 6
            columnSpacing: 8
            rowSpacing: 6
            Repeater {
                model: root.symbolNames
                delegate: RowLayout {
                    required property string modelData
                    required property int index
                    spacing: 6
                    Layout.preferredWidth: 136
                    SymbolImage {
                        name: modelData
                        pointSize: 16
                        tint: ["primary", "secondary", "blue", "red", "yellow", "orange"][index % 6]
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData
                        font: Theme.caption
                        color: Theme.secondary
                        elide: Text.ElideRight
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }

    AlertDialog {
        id: alert
        titleText: "Delete all text history?"
        message: "12 entries that are not bookmarked will be deleted. This cannot be undone."
        buttons: [{ text: Localization.localizedText("alert_button_cancel"), role: "cancel" },
                  { text: Localization.localizedText("alert_button_delete"), role: "destructive" }]
    }
    // Opened once the view is in its window.
    Timer {
        running: root.showAlert
        interval: 50
        onTriggered: alert.open()
    }
}
