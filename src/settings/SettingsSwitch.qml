import QtQuick
import QtQuick.Controls
import Velmora.Browser

// The switch of the settings and the welcome guide. Its parts keep 3:1 in
// light and dark: off, a ring and knob in the tertiary text colour on
// whatever is behind it; on, the accent with a knob in the accent's text
// colour. The focus ring sits 2 pixels outside the track.
Switch {
    id: switchControl

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 36
        implicitHeight: 20
        x: switchControl.text.length > 0 ? switchControl.leftPadding
                                   : switchControl.leftPadding + (switchControl.availableWidth - width) / 2
        y: switchControl.topPadding + (switchControl.availableHeight - height) / 2
        radius: height / 2
        color: switchControl.checked ? Theme.highlight : "transparent"
        border.width: 2
        border.color: switchControl.checked ? Theme.highlight : Theme.tertiary
        opacity: switchControl.enabled ? 1 : 0.45

        Rectangle {
            objectName: "switchKnob"
            width: 12
            height: 12
            radius: 6
            y: 4
            x: switchControl.checked ? parent.width - width - 4 : 4
            color: switchControl.checked ? Theme.highlightedText : Theme.tertiary
            Behavior on x {
                enabled: !switchControl.pressed
                NumberAnimation { duration: 120 }
            }
        }

        FocusRing {
            control: switchControl
            x: -4
            y: -4
            width: parent.width + 8
            height: parent.height + 8
            radius: height / 2
        }
    }
}
