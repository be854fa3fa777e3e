import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser
import Velmora.Settings

// The About page of the settings window: the application's icon, name and
// version, the privacy policy link (only for a web address), the update
// state with the download button, the welcome guide button and the
// closing caption. Stores nothing.
Item {
    id: root

    required property QtObject environment
    readonly property QtObject updateService: environment ? environment.updateService : null
    readonly property bool isUpdateAvailable: !!updateService && updateService.isUpdateAvailable === true
    readonly property string statusText: about.updateStatusText(
        about.hasUpdateFeed,
        isUpdateAvailable,
        updateService ? updateService.availableUpdateVersion || "" : "",
        !!updateService && updateService.hasCompletedCheck === true)

    objectName: "settings.about"

    AboutState { id: about }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 24

        Item { Layout.fillHeight: true }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16

            OnboardingAppIcon {
                Layout.alignment: Qt.AlignHCenter
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                Label {
                    objectName: "settings.about.name"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: root.width - 64
                    text: about.appName
                    textFormat: Text.PlainText
                    font: Theme.title
                    color: Theme.primary
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "settings.about.version"
                    Layout.alignment: Qt.AlignHCenter
                    text: Localization.localizedFormat("about_version", [about.appVersion])
                    textFormat: Text.PlainText
                    font: Theme.subheadline
                    color: Theme.secondary
                }
            }
        }

        // Only for an http or https address with a host.
        AbstractButton {
            id: privacyLink
            objectName: "settings.about.privacyPolicy"
            Layout.alignment: Qt.AlignHCenter
            visible: about.hasPrivacyPolicy
            text: Localization.localizedText("about_privacy_policy")
            Accessible.role: Accessible.Link
            Accessible.name: text
            focusPolicy: Qt.TabFocus
            onClicked: about.openPrivacyPolicy()
            Accessible.onPressAction: if (enabled) clicked()
            FocusRing { cornerRadius: 4 }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            contentItem: RowLayout {
                spacing: 4
                Label {
                    text: privacyLink.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadlineSize
                    font.underline: privacyLink.hovered || privacyLink.visualFocus
                    color: Theme.blue
                }
                SymbolImage {
                    name: "arrow.up.forward"
                    tint: "blue"
                    pointSize: Theme.captionSize
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8

            SettingsButton {
                id: downloadButton
                objectName: "settings.about.download"
                Layout.alignment: Qt.AlignHCenter
                text: Localization.localizedText("about_download_update")
                enabled: root.isUpdateAvailable
                Accessible.name: text
                onClicked: root.updateService.requestUpdateCheck()
                contentItem: RowLayout {
                    spacing: 6
                    opacity: downloadButton.enabled ? 1 : 0.45
                    SymbolImage {
                        name: "arrow.down.circle"
                        tint: "primary"
                        pointSize: Theme.bodySize
                    }
                    Label {
                        text: downloadButton.text
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: Theme.primary
                    }
                }
            }
            Label {
                objectName: "settings.about.status"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: root.width - 64
                visible: text.length > 0
                text: root.statusText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        SettingsButton {
            objectName: "velmora.about.welcomeGuide"
            Layout.alignment: Qt.AlignHCenter
            visible: !!root.environment && root.environment.canShowWelcomeGuide
            text: Localization.localizedText("about_show_welcome_guide")
            onClicked: root.environment.showWelcomeGuide()
            Accessible.name: text
        }

        Item { Layout.fillHeight: true }

        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 64
            text: Localization.localizedText("about_copyright")
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondary
            elide: Text.ElideRight
        }
    }
}
