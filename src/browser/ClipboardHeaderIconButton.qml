import QtQuick
import QtQuick.Controls
import Velmora.Browser

// A round 28 x 28 symbol button of the history headers: the symbol in
// `tint` (a Theme role or a colour) on a gray circle, `help` as its tooltip
// and accessible name. Only the circle takes clicks.
AbstractButton {
    id: root

    property string systemName
    property var tint: "primary"
    property string help

    implicitWidth: 28
    implicitHeight: 28
    padding: 0
    hoverEnabled: true
    // A stop of the window's focus chain; Space, Return or Enter press it.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    contentItem: Item {
        SymbolImage {
            anchors.centerIn: parent
            name: root.systemName
            tint: root.tint
            pointSize: 16
        }
    }
    background: Rectangle {
        radius: width / 2
        color: Theme.grayFill
        // The focus ring: 2 pixels in the accent colour, 1 pixel outside.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
            visible: root.visualFocus
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.primary
            opacity: root.pressed ? 0.12 : root.hovered ? 0.05 : 0
        }
    }
    containmentMask: QtObject {
        function contains(point: point): bool {
            const dx = point.x - root.width / 2
            const dy = point.y - root.height / 2
            const r = Math.min(root.width, root.height) / 2
            return dx * dx + dy * dy <= r * r
        }
    }

    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    Accessible.name: help
    Accessible.role: Accessible.Button
    // An assistive technology's press is a click (this Qt's controls
    // do not make it one). A method, not an onPressAction handler, so
    // the press is listed once, beside the one the button role brings.
    function accessiblePressAction() { if (enabled) clicked() }
}
