import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Core
import Velmora.Settings

// The excluded applications: the list (one row may be selected), add
// through the application picker, remove the selected one, reset to the
// defaults. Every change goes through the settings view model's service.
ColumnLayout {
    id: section

    required property QtObject environment
    readonly property QtObject settingsViewModel: environment ? environment.settingsViewModel : null
    // Bundle identifier of the selected row, or "" for none.
    property string selectedAppId
    property bool showingAppPicker: false
    readonly property alias listModel: appsModel

    objectName: "settings.excludedApps"
    spacing: 8

    function removeSelectedApp() {
        if (selectedAppId.length === 0)
            return
        settingsViewModel.removeExcludedApp(selectedAppId)
        selectedAppId = ""
    }

    function resetExcludedApps() {
        settingsViewModel.resetExcludedAppsToDefaults()
        selectedAppId = ""
    }

    function addApp(bundleIdentifier) {
        settingsViewModel.addExcludedApp(bundleIdentifier)
    }

    ExcludedAppsListModel {
        id: appsModel
        service: section.settingsViewModel ? section.settingsViewModel.excludedAppsService : null
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 200
        radius: 12
        color: Theme.base
        border.color: Theme.separator
        border.width: 1

        // Outside the list, which clips what it holds.
        FocusRing {
            control: list
            x: -(offset + border.width)
            y: -(offset + border.width)
            width: parent.width + 2 * (offset + border.width)
            height: parent.height + 2 * (offset + border.width)
            cornerRadius: 12
        }

        ListView {
            id: list
            objectName: "settings.excludedAppsList"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            model: appsModel
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            activeFocusOnTab: true
            currentIndex: appsModel.indexOf(section.selectedAppId)
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: Localization.localizedText("settings_section_excluded_apps")

            Keys.onUpPressed: if (appsModel.count > 0) section.selectedAppId = appsModel.bundleIdentifierAt(Math.max(0, currentIndex - 1))
            Keys.onDownPressed: if (appsModel.count > 0) section.selectedAppId = appsModel.bundleIdentifierAt(Math.min(appsModel.count - 1, currentIndex + 1))

            delegate: ItemDelegate {
                id: row
                required property int index
                required property string bundleIdentifier
                required property string appName
                required property url iconSource
                readonly property bool selected: bundleIdentifier === section.selectedAppId

                width: ListView.view.width
                height: 40
                leftPadding: 10
                rightPadding: 10
                highlighted: selected
                Accessible.name: appName
                Accessible.selectable: true
                Accessible.selected: selected

                background: Rectangle {
                    color: row.selected ? Theme.highlight : (row.hovered ? Theme.grayFill : "transparent")
                    radius: 6
                    anchors.fill: parent
                    anchors.margins: 3
                }

                contentItem: RowLayout {
                    spacing: 12

                    Item {
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        Image {
                            anchors.fill: parent
                            visible: row.iconSource.toString().length > 0
                            source: row.iconSource
                            sourceSize: Qt.size(28, 28)
                            fillMode: Image.Stretch
                            smooth: true
                        }
                        SymbolImage {
                            anchors.centerIn: parent
                            visible: row.iconSource.toString().length === 0
                            name: "app.dashed"
                            tint: row.selected ? Theme.highlightedText : "secondary"
                            pointSize: 20
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.appName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.body
                        color: row.selected ? Theme.highlightedText : Theme.primary
                    }
                }

                onClicked: {
                    section.selectedAppId = bundleIdentifier
                    list.forceActiveFocus()
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 4

        IconButton {
            objectName: "settings.excludedApps.add"
            symbol: "plus"
            help: Localization.localizedText("settings_add_excluded_app")
            onClicked: section.showingAppPicker = true
        }
        IconButton {
            objectName: "settings.excludedApps.remove"
            symbol: "minus"
            help: Localization.localizedText("settings_remove_excluded_app")
            enabled: section.selectedAppId.length > 0 && appsModel.count > 0
            onClicked: section.removeSelectedApp()
        }
        IconButton {
            objectName: "settings.excludedApps.reset"
            symbol: "arrow.counterclockwise"
            help: Localization.localizedText("settings_reset_excluded_apps")
            onClicked: section.resetExcludedApps()
        }
        Item { Layout.fillWidth: true }
    }

    SettingsCaption {
        text: Localization.localizedText("settings_excluded_apps_description")
    }

    // The sheet is built each time it is shown, so it starts with an empty
    // search and loads the inventory again; it goes when it closes.
    property QtObject appPicker: null
    onShowingAppPickerChanged: {
        if (showingAppPicker && !appPicker) {
            appPicker = pickerComponent.createObject(section)
            appPicker.open()
        }
    }

    Component {
        id: pickerComponent
        AppPickerView {
            environment: section.environment
            onSelect: (bundleIdentifier) => section.addApp(bundleIdentifier)
            onClosed: {
                section.showingAppPicker = false
                section.appPicker = null
                destroy()
            }
        }
    }
}
