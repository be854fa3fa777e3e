import QtQuick
import Velmora.Browser

// The search field with its paddings, sized from its font and placeholder
// (`searchFieldColumns`, see ClipboardSearchField), and the Ctrl+F monitor
// that focuses it in the window that has the keyboard.
Item {
    id: root

    property alias searchText: searchField.text
    property real searchFieldColumns: 30
    property real horizontalPadding: 0
    property real verticalPadding: 0
    readonly property alias searchField: searchField

    implicitWidth: searchField.implicitWidth + 2 * horizontalPadding
    implicitHeight: searchField.implicitHeight + 2 * verticalPadding

    ClipboardSearchShortcutMonitor {
        anchors.centerIn: parent
        width: 1
        height: 1
        onFocusRequested: searchField.focusField()
    }

    ClipboardSearchField {
        id: searchField
        columns: root.searchFieldColumns
        x: root.horizontalPadding
        y: root.verticalPadding
        width: root.width - 2 * root.horizontalPadding
        height: implicitHeight
    }
}
