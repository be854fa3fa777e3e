import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Core
import Velmora.Settings

// The sheet that picks an installed application to exclude: the inventory
// is loaded each time it opens, the applications not excluded yet are
// listed and narrowed by the search text; choosing one hands its identifier
// to `select` and closes the sheet. Cancel closes it without a choice.
//
// From the keyboard: Down in the search field (or Tab) goes to the list,
// where the arrows move from row to row (each row takes the focus, so a
// screen reader reads it) and Up on the first row goes back to the field;
// Return or Space picks the focused row.
Dialog {
    id: picker

    required property QtObject environment
    readonly property alias model: pickerModel

    signal select(string bundleIdentifier)

    function selectApp(bundleIdentifier) {
        select(bundleIdentifier)
        close()
    }

    objectName: "settings.appPicker"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 500
    height: 400
    modal: true
    focus: true
    padding: 0
    header: null
    footer: null
    closePolicy: Popup.CloseOnEscape
    // Not shown (no header): the sheet's name for a screen reader.
    title: Localization.localizedText("settings_select_app")

    onOpened: {
        search.forceActiveFocus()
        pickerModel.loadApps()
    }
    onClosed: pickerModel.cancelLoad()

    AppPickerModel {
        id: pickerModel
        inventory: picker.environment ? picker.environment.appInventoryService : null
        excludedAppsService: picker.environment && picker.environment.settingsViewModel
                             ? picker.environment.settingsViewModel.excludedAppsService : null
        searchText: search.text
    }

    background: Rectangle {
        color: Theme.window
        radius: 12
        border.color: Theme.materialBorder
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Label {
                Layout.fillWidth: true
                text: Localization.localizedText("settings_select_app")
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.primary
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }
            SettingsButton {
                objectName: "settings.appPicker.cancel"
                text: Localization.localizedText("alert_button_cancel")
                font: Theme.body
                onClicked: picker.close()
                Accessible.name: text
            }
        }

        TextField {
            id: search
            objectName: "settings.appPicker.search"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            placeholderText: Localization.localizedText("settings_search_apps")
            font: Theme.body
            Accessible.name: placeholderText
            Keys.onDownPressed: list.enter()
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: pickerModel.isLoading ? 0 : pickerModel.hasError ? 1 : pickerModel.count > 0 ? 2 : 3

            Item {
                BusyIndicator {
                    objectName: "settings.appPicker.loading"
                    anchors.centerIn: parent
                    running: pickerModel.isLoading
                }
            }

            Item {
                ColumnLayout {
                    objectName: "settings.appPicker.failure"
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 8
                    SymbolImage {
                        Layout.alignment: Qt.AlignHCenter
                        name: "exclamationmark.triangle"
                        tint: "orange"
                        pointSize: 26
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Localization.localizedText("settings_failed_to_load_apps")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.body
                        color: Theme.secondary
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Localization.localizedText("settings_failed_to_load_apps_description")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.caption
                        color: Theme.tertiary
                    }
                }
            }

            ListView {
                id: list
                objectName: "settings.appPicker.list"

                // The focus on the current row (the first when there is
                // none yet).
                function enter() {
                    if (count === 0)
                        return
                    if (currentIndex < 0)
                        currentIndex = 0
                    forceActiveFocus(Qt.TabFocusReason)
                }

                clip: true
                model: pickerModel
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: true
                activeFocusOnTab: count > 0
                currentIndex: -1
                ScrollBar.vertical: ScrollBar {
                    Accessible.name: Localization.localizedText("settings_select_app")
                }
                Accessible.role: Accessible.List
                Accessible.name: Localization.localizedText("settings_select_app")
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                Keys.onUpPressed: (event) => {
                    if (currentIndex <= 0)
                        search.forceActiveFocus(Qt.TabFocusReason)
                    else
                        event.accepted = false
                }

                delegate: ItemDelegate {
                    id: row
                    required property string bundleIdentifier
                    required property string appName
                    required property url iconSource

                    width: ListView.view.width
                    height: 44
                    leftPadding: 16
                    rightPadding: 16
                    Accessible.name: appName
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()

                    background: Rectangle {
                        color: row.hovered || row.activeFocus ? Theme.grayFill : "transparent"
                    }
                    // Inside the row (the list clips what is outside), on
                    // whichever row the arrows moved the focus to.
                    FocusRing {
                        offset: -4
                        cornerRadius: 4
                        visible: row.activeFocus
                    }

                    contentItem: RowLayout {
                        spacing: 12
                        Item {
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            Image {
                                anchors.fill: parent
                                visible: row.iconSource.toString().length > 0
                                source: row.iconSource
                                sourceSize: Qt.size(32, 32)
                                fillMode: Image.Stretch
                                smooth: true
                            }
                            SymbolImage {
                                anchors.centerIn: parent
                                visible: row.iconSource.toString().length === 0
                                name: "app.dashed"
                                tint: "secondary"
                                pointSize: 24
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.appName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.body
                            color: Theme.primary
                        }
                    }

                    onClicked: picker.selectApp(bundleIdentifier)
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }

            Item {
                ColumnLayout {
                    objectName: "settings.appPicker.empty"
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 8
                    SymbolImage {
                        Layout.alignment: Qt.AlignHCenter
                        name: "magnifyingglass"
                        tint: "secondary"
                        pointSize: 26
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Localization.localizedText("settings_no_apps_found")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.body
                        color: Theme.secondary
                    }
                }
            }
        }
    }
}
