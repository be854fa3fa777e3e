import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser
import Velmora.Settings

// The storage page of the settings window: the space the history takes, its
// entries by type, and clearing the entries that are not bookmarked, one
// type or all of them, after a confirmation. Bookmarked entries are never
// deleted here. The figures follow every change of the history; the sizes
// are measured off the main thread, with a busy indicator meanwhile.
Flickable {
    id: root

    property QtObject environment
    readonly property alias model: storage
    property string errorMessage: ""

    readonly property var typeNameKeys: ({
        "text": "clipboard_item_type_text",
        "link": "clipboard_item_type_link",
        "file": "clipboard_item_type_file",
        "image": "clipboard_item_type_image"
    })
    readonly property var typeTitleKeys: ({
        "text": "alert_delete_text_history_title",
        "link": "alert_delete_link_history_title",
        "file": "alert_delete_file_history_title",
        "image": "alert_delete_image_history_title"
    })
    readonly property var typeMessageKeys: ({
        "text": "alert_delete_non_bookmarked_text_message",
        "link": "alert_delete_non_bookmarked_links_message",
        "file": "alert_delete_non_bookmarked_files_message",
        "image": "alert_delete_non_bookmarked_images_message"
    })

    // Asks for the confirmation of a clear of `type` ("all" for every type).
    function requestClear(type) {
        storage.requestClear(type)
        confirmAlert.open()
    }

    objectName: "settings.storage"
    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 2 * column.y
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: root.contentHeight > root.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
    Accessible.role: Accessible.Pane
    Accessible.name: Localization.localizedText("settings_navigation_title_storage")

    StorageSettingsModel {
        id: storage
        clipboardService: root.environment ? root.environment.clipboardService : null
        onDeletionFailed: (message) => {
            root.errorMessage = message
            // After the confirmation has closed.
            Qt.callLater(errorAlert.open)
        }
    }

    component Section: ColumnLayout {
        id: section
        property string header
        default property alias content: body.data

        Layout.fillWidth: true
        spacing: 6

        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            text: section.header
            textFormat: Text.PlainText
            font: Theme.font(Theme.subheadlineSize, Font.DemiBold)
            color: Theme.secondary
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: body.implicitHeight + 24
            radius: 8
            color: Theme.base
            border.color: Theme.separator
            border.width: 1

            ColumnLayout {
                id: body
                x: 14
                y: 12
                width: parent.width - 28
                spacing: 10
            }
        }
    }

    readonly property var typeClearKeys: ({
        "text": "settings_clear_text_history",
        "link": "settings_clear_link_history",
        "file": "settings_clear_file_history",
        "image": "settings_clear_image_history"
    })

    // Destructive "Clear" button: red label and trash symbol. Its
    // accessible name says what it clears.
    component ClearButton: SettingsButton {
        id: clearButton
        property string purpose
        // The red, lighter on a dark face and darker on a light one where
        // it would not read at 4.5:1. The style draws the face as a
        // gradient from the palette's button colour up to about half again
        // as light (its top, hovered): the label holds against both ends.
        readonly property color labelColor: SettingsColors.readableText(
            Theme.red, [Theme.button, Qt.lighter(Theme.button, 1.5)])
        text: Localization.localizedText("settings_clear_button")
        Accessible.name: purpose.length > 0 ? purpose : text
        contentItem: RowLayout {
            spacing: 5
            opacity: clearButton.enabled ? 1 : 0.45
            SymbolImage {
                name: "trash"
                tint: clearButton.labelColor
                pointSize: Theme.bodySize
            }
            Label {
                text: clearButton.text
                textFormat: Text.PlainText
                font: Theme.body
                color: clearButton.labelColor
            }
        }
    }

    component Separator: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    ColumnLayout {
        id: column
        x: 24
        y: 18
        width: root.width - 48
        spacing: 18

        Label {
            Layout.fillWidth: true
            text: Localization.localizedText("settings_navigation_title_storage")
            textFormat: Text.PlainText
            font: Theme.title
            color: Theme.primary
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }

        Section {
            header: Localization.localizedText("settings_section_storage_overview")

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: Localization.localizedText("settings_total_database_size")
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.primary
                    elide: Text.ElideRight
                }
                BusyIndicator {
                    objectName: "settings.storage.busy"
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    padding: 0
                    running: storage.isMeasuring
                    visible: running
                }
                Label {
                    objectName: "settings.storage.totalSize"
                    text: storage.databaseSize < 0 ? "" : Localization.formattedByteCount(storage.databaseSize)
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.secondary
                }
            }
        }

        Section {
            header: Localization.localizedText("settings_section_items_by_type")

            Repeater {
                model: storage.typeStats
                delegate: ColumnLayout {
                    id: typeRow
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 10

                    Separator { visible: typeRow.index > 0 }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        SymbolImage {
                            name: typeRow.modelData.symbol
                            tint: "secondary"
                            pointSize: Theme.bodySize
                        }
                        Label {
                            Layout.fillWidth: true
                            text: Localization.localizedText(root.typeNameKeys[typeRow.modelData.type])
                            textFormat: Text.PlainText
                            font: Theme.body
                            color: Theme.primary
                            elide: Text.ElideRight
                        }
                        ColumnLayout {
                            spacing: 2
                            Label {
                                Layout.alignment: Qt.AlignRight
                                text: Localization.localizedFormat("settings_storage_item_count", [typeRow.modelData.count])
                                textFormat: Text.PlainText
                                font: Theme.body
                                color: Theme.secondary
                            }
                            Label {
                                Layout.alignment: Qt.AlignRight
                                text: Localization.formattedByteCount(typeRow.modelData.size)
                                textFormat: Text.PlainText
                                font: Theme.caption
                                color: Theme.secondary
                            }
                        }
                        ClearButton {
                            objectName: "settings.storage.clear." + typeRow.modelData.type
                            purpose: Localization.localizedText(root.typeClearKeys[typeRow.modelData.type])
                            Layout.leftMargin: 4
                            enabled: typeRow.modelData.nonBookmarked > 0
                            onClicked: root.requestClear(typeRow.modelData.type)
                        }
                    }
                }
            }
        }

        Section {
            header: Localization.localizedText("settings_section_danger_zone")

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                SymbolImage {
                    name: "trash.fill"
                    tint: "secondary"
                    pointSize: Theme.bodySize
                }
                Label {
                    Layout.fillWidth: true
                    text: Localization.localizedText("settings_delete_all_history")
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.primary
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "settings.storage.totalCount"
                    text: Localization.localizedFormat("settings_storage_item_count", [storage.totalCount])
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.secondary
                }
                ClearButton {
                    objectName: "settings.storage.clear.all"
                    purpose: Localization.localizedText("settings_delete_all_history")
                    Layout.leftMargin: 4
                    enabled: storage.totalNonBookmarkedCount > 0
                    onClicked: root.requestClear("all")
                }
            }
        }
    }

    // The confirmation of the pending clear. The number in it is that of
    // the entries this clear deletes, fixed when it was asked for.
    AlertDialog {
        id: confirmAlert
        objectName: "settings.storage.confirm"
        titleText: storage.pendingClearType === "all"
                   ? Localization.localizedText("alert_delete_all_history_title")
                   : storage.pendingClearType.length > 0
                     ? Localization.localizedText(root.typeTitleKeys[storage.pendingClearType]) : ""
        message: storage.pendingClearType === "all"
                 ? Localization.localizedText("alert_clear_all_non_bookmarked_message")
                 : storage.pendingClearType.length > 0
                   ? Localization.localizedFormat(root.typeMessageKeys[storage.pendingClearType], [storage.pendingClearCount])
                   : ""
        buttons: [{ text: Localization.localizedText("alert_button_cancel"), role: "cancel" },
                  { text: Localization.localizedText("alert_button_delete"), role: "destructive" }]
        onButtonTriggered: (index, role) => {
            if (role === "destructive")
                storage.confirmClear()
            else
                storage.cancelClear()
        }
    }

    AlertDialog {
        id: errorAlert
        objectName: "settings.storage.error"
        titleText: Localization.localizedText("alert_settings_delete_failed_title")
        message: root.errorMessage
        buttons: [{ text: Localization.localizedText("alert_button_ok"), role: "cancel" }]
    }
}
