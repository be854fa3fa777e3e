import QtQuick
import QtQuick.Controls
import Velmora.Browser

// A push button of the settings window and the welcome guide: Space,
// Return and Enter press it when it has the keyboard focus, as does an
// assistive technology's press; its focus ring shows while the keyboard
// focus is on it.
Button {
    id: control

    property alias focusRing: ring

    Keys.onReturnPressed: (event) => event.accepted = control.pressFromKeyboard()
    Keys.onEnterPressed: (event) => event.accepted = control.pressFromKeyboard()
    Accessible.onPressAction: if (enabled) clicked()

    function pressFromKeyboard() {
        if (!enabled)
            return false
        clicked()
        return true
    }

    FocusRing { id: ring }
}
