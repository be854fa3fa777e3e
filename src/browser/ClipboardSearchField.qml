import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser

// The search field of the history headers: magnifying glass, a plain
// single-line field with the placeholder, and a clear button while there
// is text. `text` follows the field (bind it to the view model's search
// text and write it back in onTextChanged).
Rectangle {
    id: root

    property alias text: field.text
    readonly property bool isFocused: field.activeFocus
    readonly property alias field: field

    function focusField() {
        field.forceActiveFocus(Qt.ShortcutFocusReason)
    }

    // Gives the keyboard back to the window, where the list's keys act as
    // after a fresh opening; the text stays. (Focusing the window's root
    // instead would hand the focus straight back: a focus scope passes it
    // on to the child that had it.)
    function leaveField() {
        field.focus = false
    }

    // Empties the text and keeps (or gives back) the keyboard focus.
    function clearSearch() {
        field.clear()
        focusField()
    }

    implicitWidth: 200
    implicitHeight: Theme.controlHeight
    radius: Theme.cornerRadius
    color: Theme.grayFill

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 9
        anchors.rightMargin: 9
        spacing: 6

        SymbolImage {
            name: "magnifyingglass"
            tint: "secondary"
            pointSize: Theme.bodySize
            Layout.alignment: Qt.AlignVCenter
        }

        TextField {
            id: field
            objectName: "velmora.search.field"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            placeholderText: Localization.localizedText("clipboard_search_placeholder")
            placeholderTextColor: Theme.tertiary
            font: Theme.body
            color: Theme.primary
            selectByMouse: true
            leftPadding: 0
            rightPadding: 0
            topPadding: 0
            bottomPadding: 0
            background: null
            Accessible.name: Localization.localizedText("clipboard_search_placeholder")

            // Tab and Shift+Tab leave the field, as the platform's focus
            // chain would; with Ctrl, Alt or Meta they are left alone.
            Keys.onPressed: (event) => {
                if ((event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
                        && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))) {
                    event.accepted = true
                    root.leaveField()
                }
            }
        }

        AbstractButton {
            id: clearButton
            objectName: "velmora.search.clear"
            visible: field.text.length > 0
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: clearSymbol.implicitWidth
            implicitHeight: clearSymbol.implicitHeight
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            contentItem: SymbolImage {
                id: clearSymbol
                name: "xmark.circle.fill"
                tint: "secondary"
                pointSize: Theme.bodySize
                opacity: clearButton.pressed ? 0.6 : 1
            }
            background: null
            ToolTip.visible: hovered
            ToolTip.text: Localization.localizedText("clipboard_search_clear")
            ToolTip.delay: 600
            Accessible.name: Localization.localizedText("clipboard_search_clear")
            onClicked: root.clearSearch()
        }
    }
}
