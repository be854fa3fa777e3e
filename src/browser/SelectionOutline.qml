import QtQuick
import Velmora.Browser

// The ring around the keyboard-focused action button: put it inside the
// button; it reaches 3 pixels beyond the button's edges and is drawn only
// while isSelected (it keeps its frame either way). Callers animate.
Rectangle {
    property bool isSelected: false
    property real cornerRadius: Theme.actionOutlineRadius

    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius
    color: "transparent"
    border.width: 1.5
    border.color: Theme.highlight
    opacity: isSelected ? 1 : 0
    antialiasing: true
}
