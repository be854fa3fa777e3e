import QtQuick
import Velmora.Browser

// The keyboard focus ring of a control: 2 pixels in the ring colour (the
// accent, made to stand out by 3:1 from every surface in both schemes),
// `offset` pixels outside the control's edge (so it shows against the
// control's own fill, accent included, and against what is around it),
// drawn while the control has visual focus. Declare it inside the control.
Rectangle {
    id: ring

    property Item control: parent
    property real offset: 2
    property real cornerRadius: 6
    readonly property bool shown: control !== null && (control.visualFocus === undefined
                                                      ? control.activeFocus : control.visualFocus)

    x: -(offset + border.width)
    y: -(offset + border.width)
    width: control ? control.width + 2 * (offset + border.width) : 0
    height: control ? control.height + 2 * (offset + border.width) : 0
    radius: cornerRadius + offset + border.width
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    objectName: "focusRing"
    visible: shown
    z: 100
}
