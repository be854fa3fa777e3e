import QtQuick
import Velmora.Items

// One entry as a list row (compact panel, expanded list).
ClipboardItemView {
    grid: false
}
