pragma Singleton
import QtQuick
import Velmora.Browser

// Fills and measures shared by the rows and cards.
QtObject {
    // The platform gray at an opacity (Theme.gray is opaque).
    function gray(opacity) {
        return Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, opacity)
    }

    readonly property color rowFill: gray(0.1)
    readonly property color cardFill: gray(0.05)
    readonly property color previewFill: gray(0.05)
    readonly property int cornerRadius: 12
    readonly property int rowHeight: 120
    readonly property int previewHeight: 160
    readonly property int hoverDuration: 150
}
