import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Core
import Velmora.Settings

// The general page: the application language, launch at login, the global
// shortcut of the compact panel and the text sub-type display.
SettingsForm {
    id: page

    required property QtObject environment
    // The application settings of this window's tree.
    readonly property QtObject appSetting: environment && environment.appSettingService
                                           ? environment.appSettingService.appSetting : null
    // Whether a global shortcut is recorded; enables the clear button.
    property bool hasAssignedShortcut: shortcutState.hasShortcut

    objectName: "settings.page.general"
    navigationTitle: Localization.localizedText("settings_navigation_title_general")

    function clearShortcut() {
        shortcutState.clear()
        hasAssignedShortcut = false
    }

    function refreshShortcutState() {
        hasAssignedShortcut = shortcutState.hasShortcut
    }

    LaunchAtLoginController { id: launchAtLogin }

    // The package's view of the shortcut (not shown): asked whether one is
    // recorded, and clears it.
    KeyboardShortcutRecorder {
        id: shortcutState
        name: "toggleCompactPanel"
    }

    SettingsSection {
        header: Localization.localizedText("settings_section_language")
        bodySpacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                Layout.fillWidth: true
                text: Localization.localizedText("settings_language")
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.primary
                elide: Text.ElideRight
            }

            ComboBox {
                id: languagePicker
                objectName: "settings.languagePicker"
                Layout.preferredWidth: Math.max(180, implicitWidth)
                model: Localization.languageChoices()
                textRole: "displayName"
                valueRole: "rawValue"
                font: Theme.body
                Accessible.name: Localization.localizedText("settings_language")
                // The chosen language as plain text, read as the picker's
                // one child (the style's text field would stand in the
                // accessibility tree as a nameless edit).
                contentItem: Text {
                    objectName: "settings.languagePicker.value"
                    leftPadding: 6
                    rightPadding: 4
                    text: languagePicker.displayText
                    font: languagePicker.font
                    color: Theme.primary
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                // The style's row, marked for a screen reader: the chosen
                // language as selected and, while the list is open, the row
                // the arrows are on as focused and announced, so each move
                // is read out (the picker itself keeps the keyboard focus).
                delegate: MenuItem {
                    id: choice
                    required property var modelData
                    required property int index
                    readonly property bool chosen: languagePicker.currentIndex === index

                    width: ListView.view ? ListView.view.width : implicitWidth
                    text: modelData.displayName
                    font.weight: chosen ? Font.DemiBold : Font.Normal
                    highlighted: languagePicker.highlightedIndex === index
                    hoverEnabled: languagePicker.hoverEnabled
                    Accessible.name: text
                    Accessible.selectable: true
                    Accessible.selected: chosen
                    Accessible.focusable: true
                    Accessible.focused: highlighted && languagePicker.popup.visible
                    onHighlightedChanged: if (highlighted && languagePicker.popup.visible) highlightAnnouncer.item = choice
                }
                popup.onOpened: highlightAnnouncer.item = popup.contentItem.itemAtIndex
                                ? popup.contentItem.itemAtIndex(highlightedIndex) : null
                popup.onClosed: highlightAnnouncer.item = null

                AccessibleFocusAnnouncer {
                    id: highlightAnnouncer
                    objectName: "settings.languagePicker.announcer"
                    control: languagePicker
                }
                FocusRing { cornerRadius: 4 }
                Component.onCompleted: currentIndex = indexOfValue(page.appSetting.languagePreference)
                // The tree this picker lives in is rebuilt in the new language;
                // the old one goes once this handler has returned.
                onActivated: (index) => page.appSetting.languagePreference = valueAt(index)
            }
        }

        SettingsCaption {
            text: Localization.localizedText("settings_language_translation_note")
        }
    }

    SettingsSection {
        header: Localization.localizedText("settings_section_startup")

        SettingsToggle {
            objectName: "settings.launchAtLogin"
            text: Localization.localizedText("settings_launch_at_login")
            checked: launchAtLogin.launchAtLogin
            onToggled: (value) => launchAtLogin.setLaunchAtLogin(value)
        }
    }

    SettingsSection {
        header: Localization.localizedText("settings_section_keyboard")
        bodySpacing: 4
        Component.onCompleted: page.refreshShortcutState()

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Label {
                Layout.fillWidth: true
                text: Localization.localizedText("settings_show_velmora_shortcut")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.body
                color: Theme.primary
            }

            LocalizedKeyboardShortcutRecorder {
                objectName: "settings.shortcutRecorder"
                purpose: Localization.localizedText("settings_show_velmora_shortcut")
                fieldWidth: 210
                name: "toggleCompactPanel"
                onChange: (shortcut) => page.hasAssignedShortcut = shortcut !== null && shortcut !== undefined
            }

            ToolButton {
                objectName: "settings.clearShortcut"
                enabled: page.hasAssignedShortcut
                implicitWidth: 26
                implicitHeight: 26
                padding: 0
                flat: true
                opacity: enabled ? 1 : 0.4
                Accessible.name: Localization.localizedFormat("accessibility_clear_shortcut_format",
                                                              [Localization.localizedText("settings_show_velmora_shortcut")])
                FocusRing { cornerRadius: 4 }
                Keys.onReturnPressed: if (enabled) clicked()
                Keys.onEnterPressed: if (enabled) clicked()
                ToolTip.visible: hovered
                ToolTip.text: Localization.localizedText("settings_clear_velmora_shortcut")
                ToolTip.delay: 600
                contentItem: Item {
                    SymbolImage {
                        anchors.centerIn: parent
                        name: "arrow.counterclockwise"
                        tint: "primary"
                    }
                }
                onClicked: page.clearShortcut()
                Accessible.onPressAction: if (enabled) clicked()
            }
        }

        SettingsCaption {
            text: Localization.localizedText("settings_show_velmora_shortcut_description")
        }
    }

    SettingsSection {
        header: Localization.localizedText("settings_section_ui_display")
        bodySpacing: 0

        SettingsToggle {
            objectName: "settings.showTextSubType"
            text: Localization.localizedText("settings_show_text_subtype")
            checked: page.appSetting.showTextSubType
            onToggled: (value) => page.appSetting.showTextSubType = value
        }
    }

    AlertDialog {
        id: errorAlert
        objectName: "settings.launchAtLoginAlert"
        titleText: Localization.localizedText("alert_error_title")
        message: launchAtLogin.errorMessage
        buttons: [{ text: Localization.localizedText("alert_button_ok"), role: "default" }]
        onDismissed: launchAtLogin.showError = false
    }

    Connections {
        target: launchAtLogin
        function onShowErrorChanged() {
            if (launchAtLogin.showError)
                errorAlert.open()
        }
    }
}
