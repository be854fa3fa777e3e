import QtQuick
import Velmora.Browser

// Rounds the corners of whatever lies under it inside its parent: a frame
// in the colour of the surface the entry sits on, whose inner edge is the
// rounded outline. Qt Quick has no rounded clip, and pictures (thumbnails,
// previews) would otherwise show square corners. It reaches `reach` pixels
// beyond the parent, inside the spacing between entries.
Rectangle {
    property real cornerRadius: ItemStyle.cornerRadius
    property color surfaceColor: Theme.window
    readonly property real reach: Math.ceil(cornerRadius * 0.5)

    anchors.fill: parent
    anchors.margins: -reach
    radius: cornerRadius + reach
    color: "transparent"
    border.width: reach
    border.color: surfaceColor
    antialiasing: true
}
