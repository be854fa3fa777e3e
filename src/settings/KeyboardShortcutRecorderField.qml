import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser
import Velmora.Settings

// The recorder field of a named global shortcut: shows the recorded
// combination (or the placeholder), records a new one when clicked, clears
// it with its clear button, and shows at the field why a combination was
// not taken. The key rules live in KeyboardShortcutRecorder.
FocusScope {
    id: root

    property alias name: recorder.name
    property string placeholderText
    readonly property alias recording: recorder.recording
    readonly property alias hasShortcut: recorder.hasShortcut
    readonly property alias shortcutText: recorder.shortcutText
    readonly property alias message: recorder.message
    // The field's narrowest width; it grows with its text (the placeholder
    // or the shortcut in the current language and font), up to
    // `maximumFieldWidth`.
    property real fieldWidth: 170
    property real maximumFieldWidth: 360
    property string clearButtonName
    // What the shortcut does ("Show Velmora"): the field and its clear
    // button are named by it, the field's value is the shortcut.
    property string purpose

    // The user recorded (shortcut: {key, modifiers, text}) or cleared
    // (shortcut: null) the shortcut.
    signal userChanged(var shortcut)
    signal editingBegan()
    signal editingEnded()

    function startRecording() {
        field.forceActiveFocus(Qt.MouseFocusReason)
        recorder.startRecording()
    }

    implicitWidth: Math.max(field.width, messageText.visible ? messageText.implicitWidth : 0)
    implicitHeight: column.implicitHeight
    activeFocusOnTab: true

    KeyboardShortcutRecorder {
        id: recorder
        onUserChanged: (shortcut) => root.userChanged(shortcut)
        onRecordingChanged: recording ? root.editingBegan() : root.editingEnded()
    }

    Column {
        id: column
        spacing: 4

        Rectangle {
            id: field
            objectName: "shortcutRecorderField"
            width: Math.min(Math.max(root.fieldWidth,
                                     label.implicitWidth + label.anchors.leftMargin + 8
                                     + (clearButton.visible ? clearButton.width + clearButton.anchors.rightMargin : 0)),
                            Math.max(root.fieldWidth, root.maximumFieldWidth))
            height: Math.max(26, Math.ceil(label.implicitHeight) + 10)
            radius: 5
            color: palette.base
            // The accent border says it is recording; the keyboard focus
            // has its own ring around the field.
            border.width: recorder.recording ? 2 : 1
            border.color: recorder.recording ? palette.highlight
                                             : Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.25)
            focus: true
            activeFocusOnTab: true

            FocusRing { cornerRadius: 5 }

            Accessible.role: Accessible.Button
            Accessible.name: root.purpose.length > 0
                             ? Localization.localizedFormat("accessibility_shortcut_field_format", [root.purpose])
                             : root.placeholderText
            Accessible.description: recorder.hasShortcut && !recorder.recording ? recorder.shortcutText
                                                                               : root.placeholderText
            Accessible.focusable: true

            Text {
                id: label
                objectName: "shortcutRecorderLabel"
                anchors.left: parent.left
                anchors.right: clearButton.visible ? clearButton.left : parent.right
                anchors.leftMargin: 8
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font: Theme.body
                text: recorder.hasShortcut && !recorder.recording ? recorder.shortcutText
                                                                  : root.placeholderText
                color: recorder.hasShortcut && !recorder.recording
                       ? palette.text
                       : Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.6)
            }

            MouseArea {
                anchors.fill: parent
                onClicked: recorder.recording ? recorder.cancelRecording() : root.startRecording()
            }

            // The clear button: removes the shortcut.
            AbstractButton {
                id: clearButton
                objectName: "shortcutRecorderClearButton"
                visible: recorder.hasShortcut && !recorder.recording
                anchors.right: parent.right
                anchors.rightMargin: 5
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                focusPolicy: Qt.NoFocus
                Accessible.name: root.purpose.length > 0
                                 ? Localization.localizedFormat("accessibility_clear_shortcut_format", [root.purpose])
                                 : root.clearButtonName
                onClicked: recorder.clear()
                Accessible.onPressAction: if (enabled) clicked()
                background: Rectangle {
                    radius: width / 2
                    color: Qt.rgba(palette.text.r, palette.text.g, palette.text.b,
                                   clearButton.hovered ? 0.55 : 0.35)
                    Repeater {
                        model: [45, -45]
                        Rectangle {
                            required property int modelData
                            anchors.centerIn: parent
                            width: 8
                            height: 1.5
                            color: palette.base
                            rotation: modelData
                        }
                    }
                }
            }

            Keys.onPressed: (event) => {
                if (recorder.recording) {
                    event.accepted = recorder.handleKeyPress(event.key, event.modifiers)
                    return
                }
                if (event.modifiers === Qt.NoModifier
                        && (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                            || event.key === Qt.Key_Enter)) {
                    recorder.startRecording()
                    event.accepted = true
                } else if (event.modifiers === Qt.NoModifier && recorder.hasShortcut
                           && (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete)) {
                    recorder.clear()
                    event.accepted = true
                }
            }
            // While recording, keys bound as window shortcuts (Escape closes
            // dialogs) come to the field first.
            Keys.onShortcutOverride: (event) => { event.accepted = recorder.recording }

            onActiveFocusChanged: if (!activeFocus) recorder.cancelRecording()
        }

        Text {
            id: messageText
            objectName: "shortcutRecorderMessage"
            visible: text.length > 0
            width: Math.max(field.width, Math.min(implicitWidth, root.maximumFieldWidth))
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: Theme.caption
            // The warning accent, readable on light and dark windows.
            color: palette.window.hslLightness < 0.5 ? "#ff9466" : "#b93c0c"
            text: recorder.message
        }
    }
}
