import QtQuick
import Velmora.Browser
import Velmora.Items

// Text and image entries as a list or a grid, for screenshots.
Rectangle {
    id: root

    property bool grid: false
    property string originalImagePath
    property date now: new Date()

    function ago(seconds) {
        return new Date(now.getTime() - seconds * 1000)
    }

    color: Theme.window

    readonly property var entries: [
        { entryId: "t1", type: "text", textContent: "Meeting notes: ship the beta on Friday, check the installer on both desktops and update the changelog before noon. <b>not bold</b>",
          textSubType: "formatted", timestamp: ago(40), isBookmarked: true, sourceAppName: "Text Editor", sourceAppBundleId: "org.example.TextEditor" },
        { entryId: "i1", type: "image", thumbnailId: "wide", imageWidth: 1600, imageHeight: 900, originalImagePath: originalImagePath,
          timestamp: ago(60 * 7), isBookmarked: false, sourceAppName: "Screenshot Tool With A Rather Long Application Name", sourceAppBundleId: "org.example.Shots" },
        { entryId: "t2", type: "text", textContent: "東京駅から新宿まで、中央線快速で約十五分です。👨‍👩‍👧 絵文字とアクセント: café, naïve, e\u0301\u0323.\nSecond line\nThird line\nFourth line",
          textSubType: "plain", timestamp: ago(3600 * 5), isBookmarked: false, sourceAppName: undefined, sourceAppBundleId: "org.example.NoName" },
        { entryId: "i2", type: "image", thumbnailId: "tall", imageWidth: 0, imageHeight: 720, originalImagePath: "",
          timestamp: ago(86400 * 3), isBookmarked: true, sourceAppName: undefined, sourceAppBundleId: "" },
        { entryId: "t3", type: "text", textContent: "x".repeat(250),
          textSubType: undefined, timestamp: ago(86400 * 40), isBookmarked: false, sourceAppName: "Terminal", sourceAppBundleId: "org.example.Terminal" },
        { entryId: "i3", type: "image", thumbnailId: "", imageWidth: 640, imageHeight: 480, originalImagePath: "",
          timestamp: ago(20), isBookmarked: false, sourceAppName: "Paint", sourceAppBundleId: "org.example.Paint" },
    ]

    Component {
        id: entryDelegate
        ClipboardItemView {
            required property var modelData
            required property int index
            grid: root.grid
            width: root.grid ? gridView.cellWidth - 12 : list.width
            height: root.grid ? implicitHeight : 120
            entryId: modelData.entryId
            type: modelData.type
            textContent: modelData.textContent
            textSubType: modelData.textSubType
            imageWidth: modelData.imageWidth ?? 0
            imageHeight: modelData.imageHeight ?? 0
            thumbnailId: modelData.thumbnailId ?? ""
            originalImagePath: modelData.originalImagePath
            isBookmarked: modelData.isBookmarked
            timestamp: modelData.timestamp
            sourceAppName: modelData.sourceAppName
            sourceAppBundleId: modelData.sourceAppBundleId
            showTextSubType: true
            // One entry shows the keyboard selection with a focused button.
            isKeyboardSelected: index === 1
            focusedActionIndex: index === 1 ? 0 : -1
        }
    }

    ListView {
        id: list
        visible: !root.grid
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        model: root.grid ? [] : root.entries
        delegate: entryDelegate
    }

    GridView {
        id: gridView
        visible: root.grid
        anchors.fill: parent
        anchors.margins: 12
        cellWidth: Math.floor(width / 3)
        cellHeight: 250
        model: root.grid ? root.entries : []
        delegate: entryDelegate
    }
}
