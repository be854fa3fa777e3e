import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core

// Root of the settings window: one page per section, the general page first.
Item {
    id: root

    // The services, the settings view model and the welcome-guide action of
    // this window (SettingsEnvironment).
    required property QtObject environment
    property string selectedSection: "general"

    implicitWidth: 780
    implicitHeight: 450

    readonly property var sections: ["general", "monitoring", "history", "storage", "about"]
    readonly property var sectionTitles: ({
        general: Localization.localizedText("settings_section_general"),
        monitoring: Localization.localizedText("settings_section_monitoring"),
        history: Localization.localizedText("settings_section_history"),
        storage: Localization.localizedText("settings_section_storage"),
        about: Localization.localizedText("settings_section_about")
    })

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: sidebar
            Layout.preferredWidth: 180
            Layout.fillHeight: true
            model: root.sections
            currentIndex: root.sections.indexOf(root.selectedSection)
            delegate: ItemDelegate {
                required property string modelData
                width: sidebar.width
                text: root.sectionTitles[modelData]
                highlighted: root.selectedSection === modelData
                onClicked: root.selectedSection = modelData
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: root.selectedSection === "about" ? aboutPage : placeholderPage
        }
    }

    Component {
        id: aboutPage
        AboutSettingsContent { environment: root.environment }
    }

    Component {
        id: placeholderPage
        Label {
            text: root.sectionTitles[root.selectedSection]
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
