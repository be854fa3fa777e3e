import QtQuick
import QtQuick.Window
import Velmora.Browser
import Velmora.Items

// The picture of a file entry: the file's preview filling the area (cut at
// its overflow), else the icon of its type fitted with a margin, else the
// document symbol. Both are made off the main thread (FilePreviewProvider);
// a row that leaves the screen cancels its requests.
Item {
    id: root

    // The local path of the file; "" when the entry has none.
    property string path
    property size targetSize: Qt.size(60, 60)
    property real symbolFontSize: 28
    // Room at the bottom that something drawn over the picture takes (the
    // card's file label): the icon and symbol fit in the area above it, so
    // the label never covers them. A preview still fills the whole area.
    property real iconBottomInset: 0
    readonly property real iconMargin: iconBottomInset > 0
        ? Math.min(iconPadding, Math.max(0, height - iconBottomInset) * 0.12) : iconPadding

    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property size pixelSize: Qt.size(Math.round(targetSize.width * pixelRatio),
        Math.round(targetSize.height * pixelRatio))
    readonly property bool hasPreview: preview.status === Image.Ready && preview.implicitWidth > 1
    readonly property bool hasIcon: icon.status === Image.Ready && icon.implicitWidth > 1
    readonly property real iconPadding: 0.18 * Math.min(targetSize.width, targetSize.height)

    clip: true

    Rectangle {
        anchors.fill: parent
        color: ItemStyle.gray(0.05)
    }
    SymbolImage {
        objectName: "documentSymbol"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -root.iconBottomInset / 2
        visible: !root.hasPreview && !root.hasIcon
        name: "doc.fill"
        tint: "secondary"
        pointSize: root.iconBottomInset > 0
                   ? Math.min(root.symbolFontSize, Math.max(12, 0.7 * (root.height - root.iconBottomInset)))
                   : root.symbolFontSize
    }
    Image {
        id: icon
        objectName: "fileIcon"
        anchors.fill: parent
        anchors.leftMargin: root.iconPadding
        anchors.rightMargin: root.iconPadding
        anchors.topMargin: root.iconMargin
        anchors.bottomMargin: root.iconMargin + root.iconBottomInset
        visible: !root.hasPreview
        // Without a theme icon the provider draws the folder or document
        // symbol in this colour (part of the address, so a palette change
        // asks again).
        source: root.path.length > 0
                ? "image://fileicon/" + encodeURIComponent(root.path) + "?tint=" + encodeURIComponent(String(Theme.secondary))
                : ""
        sourceSize: Qt.size(Math.min(root.pixelSize.width, root.pixelSize.height),
            Math.min(root.pixelSize.width, root.pixelSize.height))
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    Image {
        id: preview
        objectName: "filePreview"
        anchors.fill: parent
        source: root.path.length > 0 ? "image://filepreview/" + encodeURIComponent(root.path) : ""
        sourceSize: root.pixelSize
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectCrop
        smooth: true
    }
}
