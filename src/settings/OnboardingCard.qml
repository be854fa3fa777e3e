import QtQuick
import QtQuick.Layouts
import Velmora.Browser

// The card of the welcome guide's pages: padded 12, as wide as it may be,
// on a light gray rounded background.
Rectangle {
    id: card

    default property alias content: body.data
    property real minimumHeight: 0

    Layout.fillWidth: true
    implicitWidth: body.implicitWidth + 24
    implicitHeight: Math.max(minimumHeight, body.implicitHeight + 24)
    radius: 12
    color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.1)

    Item {
        id: body
        x: 12
        y: 12
        width: card.width - 24
        height: card.height - 24
        implicitWidth: childrenRect.width
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
}
