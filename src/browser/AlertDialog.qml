import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser

// The one modal alert of every window: a plain-text title and message and
// its buttons in the given order. Each button is { text, role } with role
// "cancel", "destructive", "default" or "" (a plain button). The default
// button is the "default" one, else the destructive one: it is marked as
// the default to screen readers and has the keyboard focus when the alert
// opens, so a screen reader announces the alert, its text and that button.
// Tab and Shift+Tab move between the buttons, which show a focus ring.
// Return presses the button with the keyboard focus (at first the default
// one; never another than the one a person tabbed to), Escape the cancel
// button (else it just closes). However the alert closes, `dismissed`
// follows once, so the state that opened it can be cleared there.
Dialog {
    id: alert

    property string titleText
    property string message
    property var buttons: []

    // A button was pressed (before the alert closes and `dismissed`).
    signal buttonTriggered(int index, string role)
    signal dismissed()

    function indexOfRole(role) {
        for (let i = 0; i < buttons.length; ++i) {
            if (buttons[i].role === role)
                return i
        }
        return -1
    }
    readonly property int returnIndex: indexOfRole("default") >= 0 ? indexOfRole("default")
                                                                   : indexOfRole("destructive")
    readonly property int escapeIndex: indexOfRole("cancel")
    // The button that has the keyboard focus, or -1.
    function focusedButtonIndex() {
        for (let i = 0; i < buttonRepeater.count; ++i) {
            const button = buttonRepeater.itemAt(i)
            if (button && button.activeFocus)
                return i
        }
        return -1
    }

    function trigger(index) {
        if (!opened || index < 0 || index >= buttons.length)
            return
        const role = buttons[index].role || ""
        close()
        buttonTriggered(index, role)
    }

    objectName: "velmora.alert"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    // Escape is ours (it presses the cancel button); a click outside does
    // nothing, as in any modal alert.
    closePolicy: Popup.NoAutoClose
    width: Math.min(360, parent ? parent.width - 48 : 360)
    padding: 20
    topPadding: 20
    header: null
    footer: null
    title: titleText

    onClosed: dismissed()
    // Every opening is announced as the first one is: the alert, with its
    // title and message, takes the focus first, then its default button.
    // The popup would otherwise hand the focus straight back to the button
    // that had it when the alert last closed, and a screen reader would
    // hear only that button's name.
    onAboutToShow: contentItem.focus = true
    // A focus reason that shows the ring: the default button is seen to be
    // the one Return presses.
    onOpened: {
        const button = buttonRepeater.itemAt(returnIndex >= 0 ? returnIndex : 0)
        if (button)
            button.forceActiveFocus(Qt.TabFocusReason)
    }

    // Popups take the style's palette, not the window's: follow the theme.
    palette.window: Theme.window
    palette.windowText: Theme.primary
    palette.button: Theme.button
    palette.buttonText: Theme.primary
    palette.base: Theme.base
    palette.text: Theme.primary
    palette.highlight: Theme.highlight
    palette.highlightedText: Theme.highlightedText

    contentItem: ColumnLayout {
        spacing: 14
        focus: true
        // What a screen reader announces as the focus enters the alert.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.titleText
        Accessible.description: alert.message

        Keys.onPressed: (event) => {
            const plain = (event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier
                                              | Qt.AltModifier | Qt.MetaModifier)) === 0
            if (!plain)
                return
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                const focused = alert.focusedButtonIndex()
                alert.trigger(focused >= 0 ? focused : alert.returnIndex)
                event.accepted = true
            } else if (event.key === Qt.Key_Escape) {
                if (alert.escapeIndex >= 0)
                    alert.trigger(alert.escapeIndex)
                else
                    alert.close()
                event.accepted = true
            }
        }

        Label {
            Layout.fillWidth: true
            text: alert.titleText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.headline
            color: Theme.primary
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.Heading
        }
        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: alert.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.body
            color: Theme.primary
            horizontalAlignment: Text.AlignHCenter
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8

            Repeater {
                id: buttonRepeater
                model: alert.buttons
                delegate: Button {
                    required property var modelData
                    required property int index
                    readonly property string role: modelData.role || ""
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: modelData.text
                    font: Theme.body
                    focusPolicy: Qt.StrongFocus
                    highlighted: index === alert.returnIndex && role !== "destructive"
                    Accessible.defaultButton: index === alert.returnIndex
                    palette.buttonText: role === "destructive" ? Theme.red : alert.palette.buttonText
                    Accessible.name: text
                    onClicked: alert.trigger(index)
                    FocusRing { objectName: "focusRing" }
                    // An assistive technology's press is a click (this Qt's controls
                    // do not make it one). A method, not an onPressAction handler, so
                    // the press is listed once, beside the one the button role brings.
                    function accessiblePressAction() { if (enabled) clicked() }
                }
            }
        }
    }

    background: Rectangle {
        color: Theme.window
        radius: 12
        border.color: Theme.materialBorder
        border.width: 1
    }
}
