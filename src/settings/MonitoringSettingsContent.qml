import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Core
import Velmora.Settings

// The monitoring page: the clipboard monitor on and off and its polling
// interval, the content filters, trimming, the captured entry types and the
// excluded applications. Every control acts on the shared settings objects.
SettingsForm {
    id: page

    required property QtObject environment
    readonly property QtObject monitoringService: environment ? environment.monitoringService : null
    readonly property QtObject monitoringPolicy: policies.monitoringPolicy
    readonly property QtObject contentPolicy: policies.contentPolicy

    objectName: "settings.page.monitoring"
    navigationTitle: Localization.localizedText("settings_navigation_title_monitoring")

    readonly property var typeSymbols: ({ text: "doc.text", link: "link", file: "doc.fill", image: "photo" })

    SettingsPolicies { id: policies }

    SettingsSection {
        header: Localization.localizedText("settings_section_monitoring_control")

        SettingsToggle {
            objectName: "settings.enableMonitoring"
            text: Localization.localizedText("settings_enable_monitoring")
            checked: page.monitoringService ? page.monitoringService.isMonitoring : false
            onToggled: (value) => {
                if (!page.monitoringService)
                    return
                if (value)
                    page.monitoringService.startMonitoring()
                else
                    page.monitoringService.stopMonitoring()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: Localization.localizedText("settings_polling_interval")
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.primary
                    elide: Text.ElideRight
                }
                Label {
                    id: intervalLabel
                    objectName: "settings.pollingIntervalLabel"
                    text: policies.pollingIntervalLabel(page.monitoringPolicy.pollingInterval)
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.secondary
                }
            }

            Slider {
                id: intervalSlider
                objectName: "settings.pollingIntervalSlider"

                // The interval the slider was moved to becomes the setting;
                // the slider then follows the setting again.
                function choose(interval) {
                    value = Qt.binding(() => page.monitoringPolicy.pollingInterval)
                    if (interval !== page.monitoringPolicy.pollingInterval)
                        page.monitoringPolicy.pollingInterval = interval
                }

                // The range as an assistive technology reads it (it asks
                // for these names, not for from and to).
                readonly property real minimumValue: from
                readonly property real maximumValue: to

                Layout.fillWidth: true
                from: 0.5
                to: 1.5
                stepSize: 0.5
                snapMode: Slider.SnapAlways
                value: page.monitoringPolicy.pollingInterval
                Accessible.name: Localization.localizedText("settings_polling_interval")
                // The words shown beside the name, and the warning under the
                // slider while it shows: a screen reader reads the number
                // alone as the value.
                Accessible.description: pollingWarning.visible ? intervalLabel.text + ". " + pollingWarning.text
                                                               : intervalLabel.text
                FocusRing { cornerRadius: 4 }
                onMoved: choose(value)
                Keys.onPressed: (event) => {
                    if (event.modifiers !== Qt.NoModifier)
                        return
                    if (event.key === Qt.Key_Home)
                        choose(from)
                    else if (event.key === Qt.Key_End)
                        choose(to)
                    else
                        return
                    event.accepted = true
                }
            }

            SettingsCaption {
                id: pollingWarning
                objectName: "settings.pollingWarning"
                visible: page.monitoringPolicy.pollingInterval === 0.5
                text: Localization.localizedText("settings_polling_warning")
                color: Theme.orange
            }
        }
    }

    SettingsSection {
        header: Localization.localizedText("settings_section_content_filters")
        bodySpacing: 16

        Repeater {
            model: [
                { key: "settings_ignore_self_copied_items", property: "ignoreSelfCopiedItems" },
                { key: "settings_ignore_sensitive_data", property: "ignoreSensitiveData" },
                { key: "settings_ignore_whitespace_only_text", property: "ignoreWhitespaceOnlyText" }
            ]
            delegate: ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 4

                SettingsToggle {
                    objectName: "settings." + modelData.property
                    text: Localization.localizedText(modelData.key)
                    checked: page.monitoringPolicy[modelData.property]
                    onToggled: (value) => page.monitoringPolicy[modelData.property] = value
                }
                SettingsCaption {
                    text: Localization.localizedText(modelData.key + "_description")
                }
            }
        }
    }

    SettingsSection {
        header: Localization.localizedText("settings_section_content_processing")
        bodySpacing: 4

        SettingsToggle {
            objectName: "settings.trimTextWhitespace"
            text: Localization.localizedText("settings_trim_text_whitespace")
            checked: page.contentPolicy.trimTextWhitespace
            onToggled: (value) => page.contentPolicy.trimTextWhitespace = value
        }
        SettingsCaption {
            text: Localization.localizedText("settings_trim_text_whitespace_description")
        }
    }

    SettingsSection {
        header: Localization.localizedText("settings_section_included_types")
        bodySpacing: 8

        Repeater {
            model: policies.itemTypes
            delegate: SettingsToggle {
                required property string modelData
                objectName: "settings.includedType." + modelData
                symbol: page.typeSymbols[modelData]
                text: policies.itemTypeDisplayName(modelData)
                checked: (policies.excludedTypes, policies.isTypeIncluded(modelData))
                onToggled: (value) => policies.setTypeIncluded(modelData, value)
            }
        }
    }

    SettingsSection {
        header: Localization.localizedText("settings_section_excluded_apps")

        ExcludedAppsListSection {
            Layout.fillWidth: true
            environment: page.environment
        }
    }
}
