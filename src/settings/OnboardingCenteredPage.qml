import QtQuick
import QtQuick.Layouts

// The frame of the welcome and privacy pages: a centred column at most 360
// wide, standing in the vertical middle of the page area.
Item {
    id: page

    default property alias content: column.data

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(360, page.width)
        // Never closer than 12 to the top or bottom.
        height: Math.min(implicitHeight, page.height - 24)
        spacing: 20
    }
}
