import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core

// The About page of the settings window.
Item {
    id: root

    required property QtObject environment

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Localization.localizedText("about_app_name")
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        Button {
            Layout.alignment: Qt.AlignHCenter
            text: Localization.localizedText("about_download_update")
            enabled: !!root.environment.updateService && root.environment.updateService.isUpdateAvailable === true
            onClicked: root.environment.updateService.requestUpdateCheck()
        }

        Button {
            objectName: "velmora.about.welcomeGuide"
            Layout.alignment: Qt.AlignHCenter
            visible: root.environment.canShowWelcomeGuide
            text: Localization.localizedText("about_show_welcome_guide")
            onClicked: root.environment.showWelcomeGuide()
        }
    }
}
