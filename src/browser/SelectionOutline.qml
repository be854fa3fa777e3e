import QtQuick
import Velmora.Browser

// The ring around the keyboard-focused action button: put it inside the
// button; it reaches 3 pixels beyond the button's edges and is drawn only
// while isSelected (it keeps its frame either way). Callers animate.
Rectangle {
    objectName: "focusRing"
    property bool isSelected: false
    property real cornerRadius: Theme.actionOutlineRadius

    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius
    color: "transparent"
    // As wide and as readable as every other focus ring.
    border.width: 2
    border.color: Theme.focusRing
    opacity: isSelected ? 1 : 0
    antialiasing: true
}
