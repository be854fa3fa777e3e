import QtQuick
import Velmora.Items

// The badge of grid cards: 2 between icon and text, padded 6 by 2, one line.
ItemBadge {
    grid: true
}
