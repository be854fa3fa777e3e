import QtQuick
import Velmora.Browser
import Velmora.Items

// Link and file entries as a list or a grid, for screenshots.
Rectangle {
    id: root

    property bool grid: false
    property string folder
    property date now: new Date()

    function ago(seconds) {
        return new Date(now.getTime() - seconds * 1000)
    }
    function fileUrl(name) {
        return "file://" + folder + "/" + encodeURIComponent(name)
    }

    color: Theme.window

    readonly property var entries: [
        { entryId: "l1", type: "link", textContent: "https://www.example.com/articles/2026/release-notes?ref=http://feed.example",
          linkTitle: "Release notes: what changed in version 4 <b>and why</b>",
          linkDescription: "A long description of the release that goes on for several lines, explaining the new features, the fixes and the known problems in some detail so that it has to be cut.",
          linkImageURL: "https://images.example/cached.png", timestamp: ago(90), isBookmarked: true,
          sourceAppName: "Web Browser", sourceAppBundleId: "org.example.Browser" },
        { entryId: "f1", type: "file", fileURLs: [fileUrl("Holiday photo.png")], fileSizeBytes: 2480000,
          fileModifiedAt: ago(3600 * 3), timestamp: ago(60 * 4), isBookmarked: false,
          sourceAppName: "Files", sourceAppBundleId: "org.example.Files" },
        { entryId: "l2", type: "link", textContent: "http://plain.example/no-preview",
          linkTitle: "", linkDescription: undefined, linkImageURL: undefined, timestamp: ago(3600 * 6),
          isBookmarked: false, sourceAppName: undefined, sourceAppBundleId: "" },
        { entryId: "f2", type: "file", fileURLs: [fileUrl("a.txt"), fileUrl("b.txt"), fileUrl("c.txt")],
          fileSizeBytes: 0, fileModifiedAt: undefined, timestamp: ago(86400 * 2), isBookmarked: false,
          sourceAppName: "Files", sourceAppBundleId: "org.example.Files" },
        { entryId: "l3", type: "link", textContent: "https://broken.example/page",
          linkTitle: "東京の天気予報 — 週間", linkDescription: "Une description courte.",
          linkImageURL: "https://images.example/failed.png", timestamp: ago(86400 * 5), isBookmarked: false,
          sourceAppName: "Mail", sourceAppBundleId: "org.example.Mail" },
        { entryId: "f3", type: "file", fileURLs: [fileUrl("Project folder")], filePath: folder + "/Project folder",
          fileSizeBytes: 0, fileModifiedAt: ago(86400 * 12), timestamp: ago(86400 * 9), isBookmarked: true,
          sourceAppName: undefined, sourceAppBundleId: "" },
        // One folder as a file manager copies it: an address ending in a slash.
        { entryId: "f6", type: "file", fileURLs: [fileUrl("Project Folder") + "/"], filePath: folder + "/Project Folder",
          fileSizeBytes: 0, fileModifiedAt: ago(86400 * 3), timestamp: ago(60 * 20), isBookmarked: false,
          sourceAppName: "Files", sourceAppBundleId: "org.example.Files" },
        { entryId: "f4", type: "file", fileURLs: [fileUrl("a very long document name that does not fit anywhere at all.pdf")],
          fileSizeBytes: 912, fileModifiedAt: undefined, timestamp: ago(86400 * 30), isBookmarked: false,
          sourceAppName: "Files", sourceAppBundleId: "org.example.Files" },
        { entryId: "f5", type: "file", fileURLs: [fileUrl("pipe")], fileSizeBytes: 0,
          fileModifiedAt: ago(30), timestamp: ago(30), isBookmarked: false,
          sourceAppName: "Terminal", sourceAppBundleId: "org.example.Terminal" },
    ]

    Component {
        id: entryDelegate
        ClipboardItemView {
            required property var modelData
            required property int index
            grid: root.grid
            width: root.grid ? gridView.cellWidth - 12 : list.width
            height: root.grid ? gridView.cellHeight - 12 : 120
            entryId: modelData.entryId
            type: modelData.type
            textContent: modelData.textContent
            linkTitle: modelData.linkTitle
            linkDescription: modelData.linkDescription
            linkImageURL: modelData.linkImageURL
            fileURLs: modelData.fileURLs
            filePath: modelData.filePath
            fileSizeBytes: modelData.fileSizeBytes ?? 0
            fileModifiedAt: modelData.fileModifiedAt
            isBookmarked: modelData.isBookmarked
            timestamp: modelData.timestamp
            sourceAppName: modelData.sourceAppName
            sourceAppBundleId: modelData.sourceAppBundleId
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
        cellHeight: 262
        model: root.grid ? root.entries : []
        delegate: entryDelegate
    }
}
