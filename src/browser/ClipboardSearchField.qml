import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser

// The search field of the history headers: magnifying glass, a plain
// single-line field with the placeholder, and a clear button while there
// is text. `text` follows the field (bind it to the view model's search
// text and write it back in onTextChanged).
//
// Its implicit width comes from the font, not from fixed pixels: room for
// `columns` average characters, or for the whole placeholder when that is
// longer (a longer translation), at most `maximumColumns`. The clear
// button's room is kept even while it is hidden, so typing never changes
// the width.
Rectangle {
    id: root

    property real columns: 30
    property real maximumColumns: 2 * columns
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

    readonly property real textRoomWidth: Math.min(
        Math.max(columns * fontMetrics.averageCharacterWidth, Math.ceil(placeholderMetrics.advanceWidth) + 2),
        maximumColumns * fontMetrics.averageCharacterWidth)

    implicitWidth: Math.ceil(row.anchors.leftMargin + magnifier.implicitWidth + row.spacing + textRoomWidth
                             + row.spacing + clearSymbol.implicitWidth + row.anchors.rightMargin)
    implicitHeight: Theme.controlHeight
    radius: Theme.cornerRadius
    color: Theme.grayFill
    // The focus ring while the field has the keyboard.
    border.width: field.activeFocus ? 2 : 0
    border.color: Theme.focusRing

    FontMetrics {
        id: fontMetrics
        font: field.font
    }
    TextMetrics {
        id: placeholderMetrics
        font: field.font
        text: field.placeholderText
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 9
        anchors.rightMargin: 9
        spacing: 6

        SymbolImage {
            id: magnifier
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

            // Tab and Shift+Tab leave the field for the next or previous
            // control of the window's focus chain (nowhere in particular
            // when there is none); with Ctrl, Alt or Meta they are left
            // alone.
            Keys.onPressed: (event) => {
                if ((event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
                        && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))) {
                    event.accepted = true
                    const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                    const next = field.nextItemInFocusChain(forward)
                    if (next && next !== field)
                        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    else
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
            focusPolicy: Qt.TabFocus
            Keys.onReturnPressed: root.clearSearch()
            Keys.onEnterPressed: root.clearSearch()
            hoverEnabled: true
            contentItem: SymbolImage {
                id: clearSymbol
                name: "xmark.circle.fill"
                tint: "secondary"
                pointSize: Theme.bodySize
                opacity: clearButton.pressed ? 0.6 : 1
            }
            background: Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: Theme.highlight
                visible: clearButton.visualFocus
            }
            ToolTip.visible: hovered
            ToolTip.text: Localization.localizedText("clipboard_search_clear")
            ToolTip.delay: 600
            Accessible.name: Localization.localizedText("clipboard_search_clear")
            onClicked: root.clearSearch()
            // An assistive technology's press is a click (this Qt's controls
            // do not make it one). A method, not an onPressAction handler, so
            // the press is listed once, beside the one the button role brings.
            function accessiblePressAction() { if (enabled) clicked() }
        }
    }
}
