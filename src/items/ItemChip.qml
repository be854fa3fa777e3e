import QtQuick
import Velmora.Browser

// A small label on the material over a card's preview (character count,
// image dimensions).
Rectangle {
    property alias text: label.text
    property int pixelSize: 13

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 8
    radius: 6
    color: Theme.material
    border.color: Theme.materialBorder
    border.width: 1

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font: Theme.font(parent.pixelSize)
        color: Theme.primary
    }
}
