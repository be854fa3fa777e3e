import QtQuick
import QtQuick.Controls
import Velmora.Browser

// The small square buttons under the excluded-applications list: a symbol
// in a 24 by 24 rounded box, lighter while pressed, half transparent when
// disabled. `help` is the tooltip and accessible name, when there is one.
AbstractButton {
    id: button

    property string symbol
    property string help

    implicitWidth: 24
    implicitHeight: 24
    opacity: enabled ? 1.0 : 0.5
    focusPolicy: Qt.StrongFocus
    // Return and Enter press it as Space does, like every settings button.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: help.length > 0 ? help : symbol

    ToolTip.visible: help.length > 0 && hovered
    ToolTip.text: help
    ToolTip.delay: 600

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Theme.button
            opacity: button.pressed ? 0.25 : 0.5
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: Theme.quaternary
        }
        FocusRing {
            control: button
        }
    }

    contentItem: Item {
        SymbolImage {
            anchors.centerIn: parent
            name: button.symbol
            tint: "primary"
            pointSize: 12
        }
    }
}
