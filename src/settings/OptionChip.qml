import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Settings

// One option of a chip row: the accent colour with light text when selected,
// a light gray otherwise. The chips of a row share its width.
AbstractButton {
    id: chip

    property bool selected

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    implicitHeight: label.implicitHeight + 12
    implicitWidth: label.implicitWidth + 24
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: text

    background: Rectangle {
        radius: 8
        color: chip.selected ? SettingsColors.readableFill(Theme.highlight, Theme.highlightedText) : Theme.grayFill
        opacity: chip.pressed && !chip.selected ? 0.7 : 1
        border.width: chip.visualFocus ? 2 : 0
        border.color: Theme.highlight
    }

    contentItem: Label {
        id: label
        text: chip.text
        textFormat: Text.PlainText
        font: Theme.body
        color: chip.selected ? Theme.highlightedText : Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
