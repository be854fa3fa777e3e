import QtQuick
import QtQuick.Layouts
import Velmora.Browser

// The header row of the history windows: the search field and the row's
// buttons (the children of this item), 8 apart. With actionsInline both
// sit at the trailing edge; otherwise the field is at the leading edge and
// the buttons at the trailing edge. A spacer of at least 8 separates them.
Item {
    id: root

    property alias searchText: searchView.searchText
    // The search field's width in average characters of its font.
    property real searchFieldColumns: 30
    property real horizontalPadding: 0
    property real topPadding: 0
    property real bottomPadding: 0
    property bool actionsInline: false
    default property alias actions: actionsRow.data
    readonly property alias searchField: searchView.searchField

    implicitWidth: row.implicitWidth + 2 * horizontalPadding
    implicitHeight: row.implicitHeight + topPadding + bottomPadding

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: root.horizontalPadding
        anchors.rightMargin: root.horizontalPadding
        anchors.topMargin: root.topPadding
        anchors.bottomMargin: root.bottomPadding
        spacing: 8

        Item {
            visible: root.actionsInline
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        ClipboardHeaderSearchView {
            id: searchView
            searchFieldColumns: root.searchFieldColumns
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: implicitWidth
            Layout.minimumWidth: implicitWidth
        }
        Item {
            visible: !root.actionsInline
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        Row {
            id: actionsRow
            spacing: 8
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
