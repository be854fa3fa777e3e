import QtQuick
import Velmora.Core
import Velmora.Browser

// The compact panel's header: search field, settings, update (while one is
// available) and the button that opens the expanded window.
ClipboardHeaderView {
    id: root

    property QtObject updateService
    readonly property bool updateAvailable: updateService !== null && updateService.isUpdateAvailable === true

    signal settingsPressed()
    signal expandedPressed()

    searchFieldColumns: 30
    horizontalPadding: 16
    topPadding: 12
    bottomPadding: 4
    actionsInline: true

    ClipboardHeaderIconButton {
        objectName: "velmora.header.settings"
        systemName: "gearshape"
        help: Localization.localizedText("menu_settings")
        onClicked: root.settingsPressed()
    }
    HeaderUpdateButton {
        updateService: root.updateService
        animated: true
    }
    ClipboardHeaderIconButton {
        objectName: "velmora.header.expand"
        systemName: "arrow.up.left.and.arrow.down.right"
        help: Localization.localizedText("ui_expand_window")
        onClicked: root.expandedPressed()
    }
}
