import QtQuick
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Items

// The file's name (or the count of files), its folder, and the detail line:
// size, separator and modification time.
Column {
    id: root

    property string title
    property var directoryPath
    property var fileSize
    property var modifiedDate
    property bool card: false
    readonly property bool hasSize: fileSize !== undefined && fileSize !== null
    // Always with its "Modified" label: on a card it stands beside the
    // footer's age of the copy, and two bare ages could not be told apart.
    readonly property string timeText: FileDisplay.modifiedTimeText(modifiedDate, ItemClock.now, false)
    readonly property bool hasTime: timeText.length > 0
    readonly property font detailFont: Theme.font(card ? 12 : 13)
    readonly property color detailColor: card ? Theme.tertiary : Theme.secondary
    // The width the texts take unelided (the card's label hugs it).
    readonly property real naturalWidth: Math.max(titleText.implicitWidth,
        directoryText.visible ? directoryText.implicitWidth : 0, detailLine.implicitWidth,
        cardTimeText.visible ? cardTimeText.implicitWidth : 0)

    spacing: 4

    Text {
        id: titleText
        objectName: "fileTitleText"
        width: root.width
        text: root.title
        textFormat: Text.PlainText
        font: Theme.font(15, root.card ? Font.DemiBold : Font.Normal)
        color: Theme.primary
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    Text {
        id: directoryText
        objectName: "directoryText"
        width: root.width
        visible: root.directoryPath !== undefined && root.directoryPath !== null
        text: visible ? String(root.directoryPath) : ""
        textFormat: Text.PlainText
        font: Theme.font(13)
        color: Theme.secondary
        maximumLineCount: 1
        elide: Text.ElideMiddle
    }
    Row {
        id: detailLine
        objectName: "detailLine"
        width: root.width
        spacing: root.card ? 4 : 6
        clip: true

        Text {
            objectName: "sizeText"
            visible: root.hasSize
            text: root.hasSize ? String(root.fileSize) : ""
            textFormat: Text.PlainText
            font: root.detailFont
            color: root.detailColor
        }
        Text {
            objectName: "separatorText"
            visible: root.hasSize && root.hasTime && !root.card
            text: FileDisplay.separator
            textFormat: Text.PlainText
            font: root.detailFont
            color: root.detailColor
        }
        Text {
            objectName: "timeText"
            visible: root.hasTime && !root.card
            text: root.timeText
            textFormat: Text.PlainText
            font: root.detailFont
            color: root.detailColor
        }
    }
    // A card is narrow: the labelled time has a line of its own.
    Text {
        id: cardTimeText
        objectName: "cardTimeText"
        width: root.width
        visible: root.hasTime && root.card
        text: root.timeText
        textFormat: Text.PlainText
        font: root.detailFont
        color: root.detailColor
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
