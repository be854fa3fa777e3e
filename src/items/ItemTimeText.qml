import QtQuick
import Velmora.Browser
import Velmora.Items

// How long ago an entry was captured, against the shared clock, so every
// visible age moves on together while a history window is shown.
Text {
    property date timestamp

    text: ItemDisplay.relativeAge(timestamp, ItemClock.now)
    textFormat: Text.PlainText
    font: Theme.font(12)
    color: Theme.tertiary
}
