import QtQuick
import Velmora.Browser
import Velmora.Items

// The address (without its scheme), the page title and its description, as
// plain text. The web texts are already cut to what the lines can show.
Column {
    id: root

    property string url
    property var title
    property var description
    property int descriptionLines: 1
    property bool card: false

    spacing: 4

    Text {
        objectName: "addressText"
        width: root.width
        text: LinkDisplay.displayURL(root.url)
        textFormat: Text.PlainText
        font: Theme.font(15, Font.Medium)
        color: Theme.primary
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    Text {
        objectName: "titleText"
        width: root.width
        visible: root.title !== undefined && root.title !== null
        text: visible ? String(root.title) : ""
        textFormat: Text.PlainText
        font: Theme.font(13)
        color: Theme.secondary
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    Text {
        objectName: "descriptionText"
        width: root.width
        visible: root.description !== undefined && root.description !== null
        text: visible ? String(root.description) : ""
        textFormat: Text.PlainText
        font: Theme.font(12)
        color: Theme.tertiary
        wrapMode: root.descriptionLines > 1 ? Text.WrapAtWordBoundaryOrAnywhere : Text.NoWrap
        maximumLineCount: root.descriptionLines
        elide: Text.ElideRight
    }
}
