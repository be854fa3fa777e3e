import QtQuick
import QtQuick.Controls
import Velmora.Core
import Velmora.Browser

// The last row of a history list while more entries match than are shown:
// a full-width button (also Ctrl+Down) that asks for the next page.
AbstractButton {
    id: root

    signal loadMore()

    implicitWidth: label.implicitWidth
    implicitHeight: 32 + topPadding + bottomPadding
    topPadding: 8
    bottomPadding: 12
    leftPadding: 0
    rightPadding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.loadMore()
    Keys.onEnterPressed: root.loadMore()
    text: Localization.localizedText("ui_load_more")
    Accessible.name: text

    contentItem: Text {
        id: label
        text: root.text
        textFormat: Text.PlainText
        font: Theme.font(14, Font.Medium)
        color: Theme.blue
        opacity: root.pressed ? 0.6 : 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        color: "transparent"
        radius: 6
        border.width: 2
        border.color: Theme.highlight
        visible: root.visualFocus
    }

    onClicked: root.loadMore()
    // An assistive technology's press is a click (this Qt's controls
    // do not make it one). A method, not an onPressAction handler, so
    // the press is listed once, beside the one the button role brings.
    function accessiblePressAction() { if (enabled) clicked() }

    Shortcut {
        sequence: "Ctrl+Down"
        enabled: root.visible && root.enabled
        onActivated: root.loadMore()
    }
}
