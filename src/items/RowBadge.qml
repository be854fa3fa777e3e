import QtQuick
import Velmora.Items

// The badge of list rows: 4 between icon and text, padded 8 by 4.
ItemBadge {
    grid: false
}
