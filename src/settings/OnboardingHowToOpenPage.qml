import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser

// The how-to-open page: the status item, the global shortcut and launch at
// login, the last two optional. The shortcut and the switch are the same
// ones the General settings page edits.
ColumnLayout {
    id: page

    // The guide's launch-at-login controller.
    required property QtObject launchAtLogin
    readonly property alias recordingShortcut: recorder.recording

    objectName: "onboarding.page.howToOpen"
    spacing: 20

    OnboardingPageHeader {
        title: Localization.localizedText("onboarding_open_title")
        subtitle: Localization.localizedText("onboarding_open_subtitle")
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12

        OnboardingCard {
            RowLayout {
                width: parent.width
                spacing: 12

                Item {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 24
                    implicitHeight: 24
                    // The status item as the tray shows it: the light
                    // glyph on the blue badge, in either palette.
                    Rectangle {
                        anchors.centerIn: parent
                        width: 19
                        height: 21
                        radius: 4
                        color: "#3d7ee8"
                        Image {
                            anchors.centerIn: parent
                            width: 19
                            height: 19
                            sourceSize: Qt.size(38, 38)
                            fillMode: Image.PreserveAspectFit
                            source: "qrc:/velmora/onboarding/StatusBarIcon-dark.svg"
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: Localization.localizedText("onboarding_open_menubar_title")
                        textFormat: Text.PlainText
                        font: Theme.headline
                        color: Theme.primary
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: Localization.localizedText("onboarding_open_menubar_body")
                        textFormat: Text.PlainText
                        font: Theme.subheadline
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        OnboardingCard {
            ColumnLayout {
                width: parent.width
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        Layout.alignment: Qt.AlignBaseline
                        text: Localization.localizedText("settings_show_velmora_shortcut")
                        textFormat: Text.PlainText
                        font: Theme.headline
                        color: Theme.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                        text: Localization.localizedText("onboarding_optional_badge")
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondary
                        elide: Text.ElideRight
                    }
                }
                LocalizedKeyboardShortcutRecorder {
                    id: recorder
                    objectName: "onboarding.shortcutRecorder"
                    name: "toggleCompactPanel"
                    purpose: Localization.localizedText("settings_show_velmora_shortcut")
                }
                Label {
                    Layout.fillWidth: true
                    text: Localization.localizedText("onboarding_open_shortcut_optional_hint")
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
            }
        }

        OnboardingCard {
            ColumnLayout {
                width: parent.width
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    SettingsSwitch {
                        id: launchSwitch
                        Layout.alignment: Qt.AlignBaseline
                        objectName: "onboarding.launchAtLogin"
                        leftPadding: 0
                        text: Localization.localizedText("settings_launch_at_login")
                        font: Theme.body
                        checked: page.launchAtLogin.launchAtLogin
                        onToggled: {
                            page.launchAtLogin.setLaunchAtLogin(checked)
                            // Shows the setting again, whatever came of it.
                            checked = Qt.binding(() => page.launchAtLogin.launchAtLogin)
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                        text: Localization.localizedText("onboarding_optional_badge")
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondary
                        elide: Text.ElideRight
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: Localization.localizedText("onboarding_open_launch_at_login_optional_hint")
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Item { Layout.fillHeight: true }
}
