import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser

// The centred text block of the welcome and privacy pages: a title, a
// subtitle and a body text wrapped at 300, all centred line by line.
ColumnLayout {
    id: block

    property string title
    property string subtitle
    property string body

    spacing: 8

    Label {
        Layout.fillWidth: true
        text: block.title
        textFormat: Text.PlainText
        font: Theme.title
        color: Theme.primary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Label {
        Layout.fillWidth: true
        text: block.subtitle
        textFormat: Text.PlainText
        font: Theme.subheadline
        color: Theme.secondary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: Math.min(300, block.width)
        Layout.topMargin: 4
        text: block.body
        textFormat: Text.PlainText
        font: Theme.body
        color: Theme.secondary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
