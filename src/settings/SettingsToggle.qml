import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser

// A labelled switch of a settings form: the label on the leading side, the
// switch on the trailing one. `checked` shows the setting; a click emits
// `toggled` with the new value and the switch then shows the setting again
// (which the handler may have put back).
RowLayout {
    id: root

    property string text
    property bool checked
    property string symbol
    readonly property alias control: control

    signal toggled(bool checked)

    Layout.fillWidth: true
    spacing: 8

    SymbolImage {
        visible: root.symbol.length > 0
        name: root.symbol
        tint: "secondary"
        Layout.preferredWidth: 20
    }

    Label {
        Layout.fillWidth: true
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.body
        color: Theme.primary
    }

    Switch {
        id: control
        objectName: root.objectName.length > 0 ? root.objectName + ".switch" : ""
        checked: root.checked
        padding: 0
        Accessible.name: root.text
        onToggled: {
            const value = checked
            checked = Qt.binding(() => root.checked)
            root.toggled(value)
        }
    }
}
