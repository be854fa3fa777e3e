import QtQuick
import QtQuick.Controls
import Velmora.Core
import Velmora.Browser

// The expanded window's root view.
Item {
    id: root

    required property ClipboardViewModel viewModel
    property QtObject clipboardService
    property QtObject updateService

    ClipboardPageModel {
        id: page
        viewModel: root.viewModel
    }

    ListView {
        anchors.fill: parent
        anchors.margins: 16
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
