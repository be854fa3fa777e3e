import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser

// What a history list shows when a search finds nothing. The list places
// and sizes it; `clear` asks to empty the search.
ColumnLayout {
    id: root

    signal clear()

    spacing: 10

    SymbolImage {
        Layout.alignment: Qt.AlignHCenter
        name: "magnifyingglass"
        tint: "gray"
        pointSize: 32
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: Localization.localizedText("clipboard_search_no_results")
        textFormat: Text.PlainText
        font: Theme.headline
        color: Theme.secondary
    }
    Button {
        FocusRing { }
        objectName: "velmora.search.empty.clear"
        Layout.alignment: Qt.AlignHCenter
        text: Localization.localizedText("clipboard_search_clear")
        font: Theme.body
        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4
        onClicked: root.clear()
        Accessible.name: text
        // An assistive technology's press is a click (this Qt's controls
        // do not make it one). A method, not an onPressAction handler, so
        // the press is listed once, beside the one the button role brings.
        function accessiblePressAction() { if (enabled) clicked() }
    }
}
