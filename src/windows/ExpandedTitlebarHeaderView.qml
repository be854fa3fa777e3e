import QtQuick
import Velmora.Core
import Velmora.Browser
import Velmora.Windows

// The expanded window's header strip: search field, settings, update
// (while one is available) and the list/grid switch, kept at the right.
Item {
    id: root

    required property ClipboardViewModel viewModel
    property QtObject updateService
    // The stored layout choice every expanded window follows.
    readonly property bool isGridLayout: ExpandedViewLayoutSetting.isGridLayout

    signal settingsPressed()

    implicitWidth: header.implicitWidth
    implicitHeight: header.implicitHeight

    ClipboardHeaderView {
        id: header
        anchors.fill: parent
        searchFieldColumns: 38
        horizontalPadding: 8
        topPadding: 8
        bottomPadding: 8
        actionsInline: true
        searchText: root.viewModel.searchText
        onSearchTextChanged: if (root.viewModel.searchText !== searchText) root.viewModel.searchText = searchText

        ClipboardHeaderIconButton {
            objectName: "velmora.header.settings"
            systemName: "gearshape"
            help: Localization.localizedText("menu_settings")
            onClicked: root.settingsPressed()
        }
        HeaderUpdateButton {
            updateService: root.updateService
        }
        ClipboardHeaderIconButton {
            objectName: "velmora.header.layout"
            systemName: root.isGridLayout ? "rectangle.grid.1x2" : "square.grid.2x2"
            help: Localization.localizedText(root.isGridLayout ? "ui_layout_row" : "ui_layout_grid")
            onClicked: ExpandedViewLayoutSetting.toggle()
        }
    }
}
