import QtQuick
import Velmora.Browser

// The search field at a fixed width with its paddings, and the Ctrl+F
// monitor that focuses it in the window that has the keyboard.
Item {
    id: root

    property alias searchText: searchField.text
    property real searchFieldWidth: 200
    property real horizontalPadding: 0
    property real verticalPadding: 0
    readonly property alias searchField: searchField

    implicitWidth: searchFieldWidth + 2 * horizontalPadding
    implicitHeight: searchField.implicitHeight + 2 * verticalPadding

    ClipboardSearchShortcutMonitor {
        anchors.centerIn: parent
        width: 1
        height: 1
        onFocusRequested: searchField.focusField()
    }

    ClipboardSearchField {
        id: searchField
        x: root.horizontalPadding
        y: root.verticalPadding
        width: root.searchFieldWidth
        height: implicitHeight
    }
}
