import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser

// One section of a grouped form: its header text over a rounded group that
// holds the section's controls.
ColumnLayout {
    id: section

    property string header
    default property alias content: body.data
    property alias bodySpacing: body.spacing

    Layout.fillWidth: true
    spacing: 6

    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        text: section.header
        textFormat: Text.PlainText
        font: Theme.font(Theme.subheadlineSize, Font.DemiBold)
        color: Theme.secondary
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 24
        radius: 8
        color: Theme.base
        border.color: Theme.separator
        border.width: 1

        ColumnLayout {
            id: body
            x: 14
            y: 12
            width: parent.width - 28
            spacing: 12
        }
    }
}
