import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser

// A labelled switch of a settings form: the label on the leading side, the
// switch on the trailing one, centred on the label's lines. `checked` shows
// the setting; a click emits `toggled` with the new value and the switch
// then shows the setting again (which the handler may have put back).
//
// Placed by anchors and widths rather than a row layout: the label wraps,
// so its height follows its width, and a layout that sets that width in the
// same pass can keep the height of an earlier pass and centre the switch on
// a row far taller than the text (the switch then sits under the card, over
// another row's switch). Here the label's width follows the toggle's width
// by a binding, and the toggle's height follows the wrapped label.
Item {
    id: root

    property string text
    property bool checked
    property string symbol
    readonly property alias control: control
    readonly property alias label: label

    signal toggled(bool checked)

    readonly property real spacing: 8

    Layout.fillWidth: true
    implicitWidth: (symbolImage.visible ? symbolBox.width + spacing : 0) + label.implicitWidth + spacing
                   + control.implicitWidth
    implicitHeight: Math.max(label.implicitHeight, control.implicitHeight)

    Item {
        id: symbolBox
        visible: root.symbol.length > 0
        width: 20
        height: root.height

        SymbolImage {
            id: symbolImage
            anchors.centerIn: parent
            visible: root.symbol.length > 0
            name: root.symbol
            tint: "secondary"
        }
    }

    Label {
        id: label
        x: symbolBox.visible ? symbolBox.width + root.spacing : 0
        width: Math.max(0, control.x - root.spacing - x)
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.body
        color: Theme.primary
    }

    SettingsSwitch {
        id: control
        objectName: root.objectName.length > 0 ? root.objectName + ".switch" : ""
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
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
