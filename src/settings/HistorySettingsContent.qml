import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Core
import Velmora.Settings

// The history page: how long entries are kept and how many may be
// bookmarked, each a row of option chips. A shorter period that expires
// entries asks first and says how many will be deleted.
SettingsForm {
    id: page

    required property QtObject environment
    readonly property QtObject settingsViewModel: environment ? environment.settingsViewModel : null
    readonly property QtObject retentionPolicy: policies.retentionPolicy
    readonly property QtObject bookmarkPolicy: policies.bookmarkPolicy

    property bool showingRetentionAlert: false
    // The period waiting for confirmation; 0 for none.
    property int pendingRetentionDays: 0
    property int retentionItemsToDelete: 0
    property bool showingErrorAlert: false
    property string errorMessage

    readonly property var retentionPeriods: [3, 90, 180, 360]
    readonly property var bookmarkLimits: [5, 25, 50, 100]

    objectName: "settings.page.history"
    navigationTitle: Localization.localizedText("settings_navigation_title_history")

    function showError(message) {
        errorMessage = message
        showingErrorAlert = true
    }

    function selectRetentionDays(days) {
        retention.selectRetentionDays(days)
    }

    function selectMaxBookmarkCount(count) {
        bookmarkPolicy.maxCount = count
    }

    function cancelRetentionChange() {
        pendingRetentionDays = 0
        retentionItemsToDelete = 0
        retention.cancelRetentionChange()
    }

    function confirmRetentionChange() {
        pendingRetentionDays = 0
        retentionItemsToDelete = 0
        retention.confirmRetentionChange()
    }

    onShowingRetentionAlertChanged: if (showingRetentionAlert) retentionAlert.open()
    onShowingErrorAlertChanged: if (showingErrorAlert) errorAlert.open()

    SettingsPolicies { id: policies }

    // Counts, asks and deletes exactly what it counted; the page shows it.
    HistorySettingsModel {
        id: retention
        settingsViewModel: page.settingsViewModel
        onConfirmationRequested: {
            page.pendingRetentionDays = pendingRetentionDays
            page.retentionItemsToDelete = retentionItemsToDelete
            page.showingRetentionAlert = true
        }
        onFailed: message => page.showError(message)
    }

    SettingsSection {
        header: Localization.localizedText("settings_section_history_management")
        bodySpacing: 20

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12

            Label {
                Layout.fillWidth: true
                text: Localization.localizedText("settings_history_retention_days")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.body
                color: Theme.primary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: page.retentionPeriods
                    delegate: OptionChip {
                        required property int modelData
                        objectName: "settings.retention." + modelData
                        text: Localization.retentionDaysLabel(modelData)
                        groupName: Localization.localizedText("settings_history_retention_days")
                        selected: page.retentionPolicy.retentionDays === modelData
                        onClicked: page.selectRetentionDays(modelData)
                    }
                }
            }
            SettingsCaption {
                text: Localization.localizedText("settings_history_retention_description")
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12

            Label {
                Layout.fillWidth: true
                text: Localization.localizedText("settings_max_bookmark_count")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.body
                color: Theme.primary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: page.bookmarkLimits
                    delegate: OptionChip {
                        required property int modelData
                        objectName: "settings.bookmarkLimit." + modelData
                        text: Localization.localizedFormat("settings_bookmark_count_value", [modelData])
                        groupName: Localization.localizedText("settings_max_bookmark_count")
                        selected: page.bookmarkPolicy.maxCount === modelData
                        onClicked: page.selectMaxBookmarkCount(modelData)
                    }
                }
            }
            SettingsCaption {
                text: Localization.localizedText("settings_bookmark_protection_description")
            }
        }
    }

    AlertDialog {
        id: retentionAlert
        objectName: "settings.retentionAlert"
        titleText: Localization.localizedText("alert_retention_change_title")
        message: Localization.localizedFormat("alert_retention_change_message", [page.retentionItemsToDelete])
        buttons: [{ text: Localization.localizedText("alert_button_cancel"), role: "cancel" },
                  { text: Localization.localizedText("alert_button_delete"), role: "destructive" }]
        onButtonTriggered: (index, role) => {
            if (role === "destructive")
                page.confirmRetentionChange()
            else
                page.cancelRetentionChange()
        }
        onDismissed: page.showingRetentionAlert = false
    }

    AlertDialog {
        id: errorAlert
        objectName: "settings.retentionFailedAlert"
        titleText: Localization.localizedText("alert_settings_delete_failed_title")
        message: page.errorMessage
        buttons: [{ text: Localization.localizedText("alert_button_ok"), role: "default" }]
        onDismissed: page.showingErrorAlert = false
    }
}
