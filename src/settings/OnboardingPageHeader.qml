import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser

// The header of the how-to-open and features pages.
ColumnLayout {
    id: header

    property string title
    property string subtitle

    Layout.fillWidth: true
    spacing: 6

    Label {
        Layout.fillWidth: true
        text: header.title
        textFormat: Text.PlainText
        font: Theme.title
        color: Theme.primary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }
    Label {
        Layout.fillWidth: true
        text: header.subtitle
        textFormat: Text.PlainText
        font: Theme.subheadline
        color: Theme.secondary
        wrapMode: Text.Wrap
    }
}
