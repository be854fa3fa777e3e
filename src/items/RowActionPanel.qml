import QtQuick
import Velmora.Items

// The action panel of list rows: 28-pixel buttons 2 apart.
ItemActionPanel {
    grid: false
}
