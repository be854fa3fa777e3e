import QtQuick
import Velmora.Items

// One entry as a grid card (expanded grid).
ClipboardItemView {
    grid: true
}
