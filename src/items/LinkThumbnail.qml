import QtQuick
import QtQuick.Controls
import Velmora.Browser
import Velmora.Items

// The square preview of a link: the page's preview image through the
// remote-image cache, a spinner while it loads, the link symbol without an
// address or after a failed load. Qt Quick has no rounded clip: the corners
// are rounded by a frame in the colour of the surface beneath.
Item {
    id: root

    property var imageURL
    property real side: 60
    property real radius: 8
    property color surfaceColor: Theme.window

    implicitWidth: side
    implicitHeight: side
    width: side
    height: side

    Component {
        id: placeholderIcon
        Rectangle {
            objectName: "linkPlaceholderIcon"
            radius: 8
            color: ItemStyle.gray(0.05)
            SymbolImage {
                anchors.centerIn: parent
                name: "link"
                tint: "quaternary"
                pointSize: 24
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: root.imageURL === undefined || root.imageURL === null || String(root.imageURL).length === 0
        sourceComponent: placeholderIcon
    }

    CachedAsyncImage {
        id: remote
        objectName: "linkImage"
        anchors.fill: parent
        visible: root.imageURL !== undefined && root.imageURL !== null && String(root.imageURL).length > 0
        url: visible ? root.imageURL : ""
        placeholder: Component {
            Rectangle {
                objectName: "linkImageLoading"
                radius: 8
                color: ItemStyle.gray(0.05)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: Math.min(32, root.side * 0.6)
                    height: width
                    running: true
                }
            }
        }
        content: Component {
            Item {
                property url source
                Image {
                    anchors.fill: parent
                    source: parent.source
                    sourceSize: Qt.size(root.side * 2, root.side * 2)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    smooth: true
                }
                CornerMask {
                    cornerRadius: root.radius
                    surfaceColor: root.surfaceColor
                }
                Rectangle {
                    anchors.fill: parent
                    radius: root.radius
                    color: "transparent"
                    border.width: 1
                    border.color: ItemStyle.gray(0.15)
                    antialiasing: true
                }
            }
        }
        failure: placeholderIcon
    }
}
