import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser

// A caption under a control: caption font, secondary colour (or a warning
// colour), wrapped to the group's width.
Label {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.caption
    color: Theme.secondary
}
