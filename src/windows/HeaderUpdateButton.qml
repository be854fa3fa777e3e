import QtQuick
import Velmora.Core
import Velmora.Browser

// The header's update button, present only while an update is available;
// it asks the updater for the user-initiated check.
ClipboardHeaderIconButton {
    id: root

    property QtObject updateService
    // The compact header springs it in and out; the title bar does not.
    property bool animated: false
    readonly property bool available: updateService !== null && updateService.isUpdateAvailable === true
    readonly property string version: updateService !== null && updateService.availableUpdateVersion
                                      ? String(updateService.availableUpdateVersion) : ""

    objectName: "velmora.header.update"
    systemName: "arrow.down.circle.fill"
    tint: "blue"
    help: version.length > 0 ? Localization.localizedFormat("about_update_available", [version])
                             : Localization.localizedText("about_download_update")
    visible: available || scaleAnimation.running
    scale: available ? 1 : 0.00001
    opacity: available ? 1 : 0
    Behavior on scale {
        enabled: root.animated
        SpringAnimation { id: scaleAnimation; spring: 4; damping: 0.35; epsilon: 0.01 }
    }
    Behavior on opacity {
        enabled: root.animated
        NumberAnimation { duration: 200 }
    }
    onClicked: if (updateService) updateService.requestUpdateCheck()
}
