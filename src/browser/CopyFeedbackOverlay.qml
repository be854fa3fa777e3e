import QtQuick
import Velmora.Core
import Velmora.Browser

// The confirmation shown briefly over an entry that was copied back. A
// hidden overlay keeps its place at opacity 0 and 80 % size; showing it
// grows it to full size while it fades in.
Item {
    id: root

    enum Style { Regular, Compact }

    property bool isVisible: false
    property int style: CopyFeedbackOverlay.Regular

    readonly property bool compact: style === CopyFeedbackOverlay.Compact
    readonly property int contentPadding: compact ? 14 : 16
    readonly property int cornerRadius: compact ? 10 : 12
    readonly property int symbolSize: compact ? 28 : 32

    implicitWidth: content.implicitWidth + 2 * contentPadding
    implicitHeight: content.implicitHeight + 2 * contentPadding

    opacity: isVisible ? 1 : 0
    scale: isVisible ? 1 : 0.8
    // A quick spring: a short overshoot on the way in, none in the fade.
    Behavior on scale {
        NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 0.9 }
    }
    Behavior on opacity {
        NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
    }

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.material
        border.color: Theme.materialBorder
        border.width: 1
    }

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 6

        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "checkmark.circle.fill"
            tint: "blue"
            pointSize: root.symbolSize
        }
        Text {
            id: message
            anchors.horizontalCenter: parent.horizontalCenter
            // The announcement below says it.
            Accessible.ignored: true
            text: Localization.localizedText("copy_feedback_message")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.primary
        }
    }

    // What a screen reader hears as the confirmation comes up: a
    // notification with its text, shown exactly while the confirmation is
    // (not through the fade-out). Becoming shown is what reaches the
    // accessibility bus; a screen reader speaks a notification then.
    Item {
        objectName: "copyFeedback.announcement"
        anchors.fill: parent
        visible: root.isVisible
        Accessible.role: Accessible.Notification
        Accessible.name: message.text
    }
}
