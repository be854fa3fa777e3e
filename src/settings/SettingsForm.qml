import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Settings

// The grouped form of a settings page: the page's navigation title, then its
// sections one under the other, scrolling when they are taller than the
// window. The control with the keyboard focus is always scrolled into view.
Flickable {
    id: form

    property string navigationTitle
    default property alias sections: column.data

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 2 * column.y
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: form.contentHeight > form.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
    Accessible.role: Accessible.Pane
    Accessible.name: navigationTitle

    FocusVisibleScroller { flickable: form }

    ColumnLayout {
        id: column
        x: 24
        y: 18
        width: form.width - 48
        spacing: 18

        Label {
            objectName: "settings.navigationTitle"
            Layout.fillWidth: true
            text: form.navigationTitle
            textFormat: Text.PlainText
            font: Theme.title
            color: Theme.primary
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }
    }
}
