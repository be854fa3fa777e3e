import QtQuick
import Velmora.Items

// The action panel of grid cards: 24-pixel buttons 8 apart.
ItemActionPanel {
    grid: true
}
