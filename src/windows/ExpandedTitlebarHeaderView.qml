import QtQuick
import QtQuick.Controls
import Velmora.Core
import Velmora.Browser

// The expanded window's header strip: search field and buttons.
Item {
    id: root

    required property ClipboardViewModel viewModel
    property QtObject updateService
    property bool isGridLayout: false

    signal settingsPressed()

    implicitWidth: 444
    implicitHeight: 44

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        TextField {
            objectName: "velmora.search.field"
            width: 300
            text: root.viewModel.searchText
            onTextEdited: root.viewModel.searchText = text
        }
        Button { text: Localization.localizedText("menu_settings"); onClicked: root.settingsPressed() }
    }
}
