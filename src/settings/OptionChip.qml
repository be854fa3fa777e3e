import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora.Core
import Velmora.Browser
import Velmora.Settings

// One option of a chip row: the accent colour with light text when selected,
// a light gray otherwise. The chips of a row share its width. A radio
// button to a screen reader, checked while selected; `selected` alone says
// which one is, a click only asks for it (onClicked).
T.RadioButton {
    id: chip

    property bool selected
    // What the chip's row sets ("Keep history for"): a screen reader hears
    // it before the chip's own text.
    property string groupName

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    implicitHeight: label.implicitHeight + 12
    implicitWidth: label.implicitWidth + 24
    focusPolicy: Qt.StrongFocus
    autoExclusive: false
    checked: selected
    onClicked: checked = Qt.binding(() => chip.selected)
    indicator: null
    Accessible.checkable: true
    Accessible.name: groupName.length > 0
                     ? Localization.localizedFormat("accessibility_option_format", [groupName, text]) : text

    background: Rectangle {
        radius: 8
        color: chip.selected ? SettingsColors.readableFill(Theme.highlight, Theme.highlightedText) : Theme.grayFill
        opacity: chip.pressed && !chip.selected ? 0.7 : 1
    }
    FocusRing { cornerRadius: 8 }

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
