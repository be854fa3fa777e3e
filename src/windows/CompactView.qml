import QtQuick
import QtQuick.Controls
import Velmora.Core
import Velmora.Browser

// The compact panel's root view.
Item {
    id: root

    required property ClipboardViewModel viewModel
    property QtObject clipboardService
    property QtObject updateService
    // Rounded corners need a compositor; without one the panel is square.
    property bool rounded: true

    signal settingsPressed()
    signal expandedPressed()

    implicitWidth: 728
    implicitHeight: 600

    Rectangle {
        anchors.fill: parent
        radius: root.rounded ? 20 : 0
        color: palette.window
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)

        ClipboardPageModel {
            id: page
            viewModel: root.viewModel
        }

        Column {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8

            Row {
                spacing: 8
                TextField {
                    objectName: "velmora.search.field"
                    width: 400
                    text: root.viewModel.searchText
                    onTextEdited: root.viewModel.searchText = text
                }
                Button { text: Localization.localizedText("menu_settings"); onClicked: root.settingsPressed() }
                Button { text: Localization.localizedText("menu_dashboard"); onClicked: root.expandedPressed() }
            }

            ListView {
                width: parent.width
                height: parent.height - 48
                clip: true
                model: page
                delegate: Label {
                    required property string textContent
                    width: ListView.view.width
                    text: textContent
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
            }
        }
    }
}
