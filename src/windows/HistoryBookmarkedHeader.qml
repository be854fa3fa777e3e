import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser

// Above the bookmarked entries: how many there are, and the button that
// asks to clear every bookmark. Takes no room under any other filter.
Item {
    id: header

    required property Item detail
    readonly property bool shown: detail.isBookmarkedFilter && detail.page.count > 0

    height: shown ? (detail.expanded ? 40 : 40) : 0
    visible: shown

    // Made only while shown: a hidden count and button would still be
    // read by a screen reader as part of the list of entries.
    Loader {
        anchors.fill: parent
        anchors.leftMargin: header.detail.sidePadding
        anchors.rightMargin: header.detail.sidePadding
        anchors.bottomMargin: header.detail.expanded ? 0 : 8
        active: header.shown
        sourceComponent: RowLayout {
            Label {
                objectName: "velmora.detail.bookmarkCount"
                text: Localization.localizedFormat("ui_bookmark_count_format", [header.detail.page.totalCount])
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondary
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                id: clearButton
                objectName: "velmora.detail.clearAllBookmarks"
                hoverEnabled: true
                focusPolicy: Qt.TabFocus
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                // An assistive technology's press is a click (this Qt's controls
                // do not make it one). A method, not an onPressAction handler, so
                // the press is listed once, beside the one the button role brings.
                function accessiblePressAction() { if (enabled) clicked() }
                implicitWidth: clearRow.implicitWidth
                implicitHeight: clearRow.implicitHeight
                onClicked: header.detail.controller.requestClearAllBookmarks()
                background: Rectangle {
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: 4
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.highlight
                    visible: clearButton.visualFocus
                }
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: Localization.localizedText("alert_clear_all_bookmarks_title")
                Accessible.name: ToolTip.text
                contentItem: Row {
                    id: clearRow
                    spacing: 4
                    opacity: clearButton.pressed ? 0.6 : 1
                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "bookmark.slash"
                        tint: "orange"
                        pointSize: 12
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: Localization.localizedText("alert_clear_all_bookmarks_title")
                        font.pixelSize: 13
                        color: Theme.orange
                    }
                }
            }
        }
    }
}
