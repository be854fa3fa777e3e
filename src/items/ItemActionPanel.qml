import QtQuick
import QtQuick.Controls
import Velmora.Browser
import Velmora.Items

// The bar of icon buttons an entry offers while hovered or keyboard-selected:
// open (links and files), copy, bookmark, delete, in the order the keyboard
// navigation counts them. The button at `focusedActionIndex` carries the
// focus outline. RowActionPanel and GridActionPanel set `grid`.
// Each press emits exactly one signal.
Rectangle {
    id: root

    property bool grid: false
    property bool isBookmarked: false
    property int focusedActionIndex: -1
    // "text", "link", "file", "image", or "" when unknown.
    property string itemType: ""
    readonly property var buttons: ItemDisplay.actionButtons(itemType, isBookmarked)
    readonly property int buttonSide: grid ? 24 : 28
    readonly property int horizontalPadding: 8
    readonly property int verticalPadding: grid ? 6 : 2
    // Whether the buttons are stops of the platform's focus chain. A history
    // window's list takes Tab for its selected entry's actions, so there
    // the list itself is the stop and the buttons are reached through it:
    // the focused action's button then gets the keyboard focus.
    property bool inFocusChain: true
    // Whether the entry shows its panel now (hovered or keyboard-selected).
    // Showing and hiding fade and scale from 0.95 about the centre; a hidden
    // panel takes no clicks.
    property bool shown: true
    // The buttons are made the first time the panel shows: most entries of
    // a list are never hovered or selected, and every search keystroke
    // brings a new set of rows on screen.
    property bool _buttonsMade: shown
    onShownChanged: if (shown) _buttonsMade = true

    // The button at `focusedActionIndex`, once it is made; null when no
    // action is focused.
    readonly property Item focusedButton: focusedActionIndex >= 0
        && focusedActionIndex < buttonRepeater.count ? buttonRepeater.itemAt(focusedActionIndex) : null

    signal openRequested()
    signal copyRequested()
    signal bookmarkRequested()
    signal deleteRequested()

    function trigger(action) {
        switch (action) {
        case ClipboardItemAction.Open: openRequested(); break
        case ClipboardItemAction.Copy: copyRequested(); break
        case ClipboardItemAction.Bookmark: bookmarkRequested(); break
        case ClipboardItemAction.Delete: deleteRequested(); break
        }
    }

    implicitWidth: buttonRow.implicitWidth + 2 * horizontalPadding
    implicitHeight: buttonRow.implicitHeight + 2 * verticalPadding
    radius: grid ? 8 : 12
    // Opaque, so nothing of the entry under it shows through its buttons.
    property color backgroundColor: Theme.window
    color: backgroundColor
    border.color: Theme.materialBorder
    border.width: 1

    visible: opacity > 0
    opacity: shown ? 1 : 0
    scale: shown ? 1 : 0.95
    Behavior on opacity {
        NumberAnimation { duration: ItemStyle.hoverDuration; easing.type: Easing.InOutQuad }
    }
    Behavior on scale {
        NumberAnimation { duration: ItemStyle.hoverDuration; easing.type: Easing.InOutQuad }
    }

    Row {
        id: buttonRow
        anchors.centerIn: parent
        spacing: root.grid ? 8 : 2

        Repeater {
            id: buttonRepeater
            model: root._buttonsMade ? root.buttons : 0

            AbstractButton {
                id: button
                required property var modelData
                required property int index
                readonly property bool isFocused: index === root.focusedActionIndex
                // The accessible name and tooltip, in the chosen language.
                readonly property string help: modelData.label || ""

                objectName: "actionButton_" + index
                property int itemAction: modelData.action
                property string symbol: modelData.symbol
                width: root.buttonSide
                height: root.buttonSide
                padding: 0
                hoverEnabled: true
                // Reachable by the platform's focus chain. Otherwise Tab and
                // clicks give them no focus: the entry hands the focused
                // action's button the keyboard (ClipboardItemView).
                focusPolicy: root.inFocusChain ? Qt.TabFocus : Qt.NoFocus
                background: null

                contentItem: Item {
                    SymbolImage {
                        anchors.centerIn: parent
                        name: button.symbol
                        tint: button.modelData.tint
                        pointSize: 14
                        opacity: button.pressed ? 0.55 : 1
                    }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                onClicked: root.trigger(button.itemAction)

                Accessible.role: Accessible.Button
                Accessible.name: help
                // An assistive technology's press is a click (this Qt's controls
                // do not make it one). A method, not an onPressAction handler, so
                // the press is listed once, beside the one the button role brings.
                function accessiblePressAction() { if (enabled) clicked() }
                Accessible.focusable: true
                ToolTip.visible: hovered && help.length > 0
                ToolTip.text: help
                ToolTip.delay: 600

                SelectionOutline {
                    objectName: "focusOutline"
                    isSelected: button.isFocused || button.visualFocus
                    Behavior on opacity {
                        NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                    }
                }
            }
        }
    }
}
