import QtQuick
import QtQuick.Controls
import QtTest
import Velmora.Browser
import Velmora.Items

Item {
    id: top
    width: 700
    height: 600

    Component {
        id: panelComponent
        RowActionPanel {}
    }
    Component {
        id: gridPanelComponent
        GridActionPanel {}
    }
    Component {
        id: itemComponent
        ClipboardItemView {
            width: 500
            height: grid ? 240 : 120
        }
    }

    function buttonsOf(panel) {
        const list = []
        for (let i = 0; ; ++i) {
            const button = tc.findChild(panel, "actionButton_" + i)
            if (!button)
                return list
            list.push(button)
        }
    }

    TestCase {
        id: tc
        name: "ActionPanel"
        when: windowShown

        function test_buttonOrder_data() {
            return [
                { tag: "text", type: "text", bookmarked: false, symbols: ["doc.on.doc", "bookmark", "trash"],
                  labels: ["Copy", "Bookmark", "Delete"] },
                { tag: "image", type: "image", bookmarked: true, symbols: ["doc.on.doc", "bookmark.fill", "trash"],
                  labels: ["Copy", "Remove Bookmark", "Delete"] },
                { tag: "link", type: "link", bookmarked: false, symbols: ["safari", "doc.on.doc", "bookmark", "trash"],
                  labels: ["Open Link", "Copy", "Bookmark", "Delete"] },
                { tag: "file", type: "file", bookmarked: false, symbols: ["folder", "doc.on.doc", "bookmark", "trash"],
                  labels: ["Show in File Manager", "Copy", "Bookmark", "Delete"] },
                { tag: "none", type: "", bookmarked: false, symbols: ["doc.on.doc", "bookmark", "trash"],
                  labels: ["Copy", "Bookmark", "Delete"] },
            ]
        }
        function test_buttonOrder(data) {
            for (const component of [panelComponent, gridPanelComponent]) {
                const panel = createTemporaryObject(component, top, { itemType: data.type, isBookmarked: data.bookmarked })
                verify(panel)
                const buttons = buttonsOf(panel)
                compare(buttons.map(b => b.symbol), data.symbols)
                compare(buttons[0].width, component === panelComponent ? 28 : 24)
                // Named buttons with a tooltip, reachable by the focus chain.
                compare(buttons.map(b => b.Accessible.name), data.labels)
                compare(buttons.map(b => b.ToolTip.text), data.labels)
                compare(buttons.map(b => b.Accessible.role), buttons.map(b => Accessible.Button))
                verify(buttons.every(b => (b.focusPolicy & Qt.TabFocus) !== 0))
            }
        }

        function test_pressCallsOneAction_data() {
            return [
                { tag: "open", type: "link", index: 0, signal: "open" },
                { tag: "copy", type: "link", index: 1, signal: "copy" },
                { tag: "bookmark", type: "text", index: 1, signal: "bookmark" },
                { tag: "delete", type: "image", index: 2, signal: "delete" },
            ]
        }
        function test_pressCallsOneAction(data) {
            const panel = createTemporaryObject(panelComponent, top, { itemType: data.type })
            const calls = []
            panel.openRequested.connect(() => calls.push("open"))
            panel.copyRequested.connect(() => calls.push("copy"))
            panel.bookmarkRequested.connect(() => calls.push("bookmark"))
            panel.deleteRequested.connect(() => calls.push("delete"))
            tryCompare(panel, "opacity", 1)
            mouseClick(buttonsOf(panel)[data.index])
            compare(calls, [data.signal])
        }

        // A button that has the keyboard focus shows the outline and is
        // pressed with Space, calling its one action.
        function test_keyboardFocusedButton() {
            const panel = createTemporaryObject(panelComponent, top, { itemType: "link" })
            const calls = []
            panel.copyRequested.connect(() => calls.push("copy"))
            panel.openRequested.connect(() => calls.push("open"))
            tryCompare(panel, "opacity", 1)
            const copy = buttonsOf(panel)[1]
            copy.forceActiveFocus(Qt.TabFocusReason)
            verify(copy.activeFocus)
            tryCompare(findChild(copy, "focusOutline"), "opacity", 1)
            keyClick(Qt.Key_Space)
            compare(calls, ["copy"])
        }

        function test_focusOutline_data() {
            return [
                { tag: "link first is open", type: "link", focused: 0, outlined: 0 },
                { tag: "text first is copy", type: "text", focused: 0, outlined: 0 },
                { tag: "file delete", type: "file", focused: 3, outlined: 3 },
                { tag: "none focused", type: "text", focused: -1, outlined: -1 },
                { tag: "beyond the buttons", type: "text", focused: 3, outlined: -1 },
            ]
        }
        function test_focusOutline(data) {
            const panel = createTemporaryObject(panelComponent, top, { itemType: data.type, focusedActionIndex: data.focused })
            const buttons = buttonsOf(panel)
            for (let i = 0; i < buttons.length; ++i) {
                const outline = findChild(buttons[i], "focusOutline")
                verify(outline)
                // Always laid out, reaching 3 pixels beyond the button.
                compare(outline.width, buttons[i].width + 6)
                tryCompare(outline, "opacity", i === data.outlined ? 1 : 0)
            }
        }

        function test_shownOnHoverOrSelection_data() {
            return [
                { tag: "text row", type: "text", grid: false },
                { tag: "text card", type: "text", grid: true },
                { tag: "image row", type: "image", grid: false },
                { tag: "image card", type: "image", grid: true },
            ]
        }
        function test_shownOnHoverOrSelection(data) {
            const view = createTemporaryObject(itemComponent, top, { type: data.type, grid: data.grid, entryId: "e1" })
            verify(view.contentItem)
            const panel = view.contentItem.actionPanel
            mouseMove(top, top.width - 2, top.height - 2)
            tryCompare(panel, "visible", false)

            mouseMove(view, 40, 60)
            tryCompare(panel, "visible", true)
            tryCompare(panel, "opacity", 1)
            mouseMove(top, top.width - 2, top.height - 2)
            tryCompare(panel, "visible", false)

            view.isKeyboardSelected = true
            tryCompare(panel, "opacity", 1)
            // Moving the pointer in and out keeps the selected entry's panel.
            mouseMove(view, 40, 60)
            mouseMove(top, top.width - 2, top.height - 2)
            // Nothing to wait for: a panel that wrongly hid would have faded
            // out (ItemStyle.hoverDuration) by now.
            wait(200)
            compare(panel.visible, true)
            view.focusedActionIndex = 1
            tryCompare(findChild(findChild(panel, "actionButton_1"), "focusOutline"), "opacity", 1)
            view.isKeyboardSelected = false
            tryCompare(panel, "visible", false)
        }

        function test_copyConfirmationOnlyAfterSuccess_data() {
            return [
                { tag: "succeeded", result: true, shown: true },
                { tag: "failed", result: false, shown: false },
                { tag: "no answer", result: undefined, shown: false },
            ]
        }
        function test_copyConfirmationOnlyAfterSuccess(data) {
            const copied = []
            const view = createTemporaryObject(itemComponent, top, {
                type: "text", entryId: "e7", textContent: "hello",
                copyAction: function (id) { copied.push(id); return data.result }
            })
            const feedback = findChild(view, "copyFeedback")
            view.isKeyboardSelected = true
            tryCompare(view.contentItem.actionPanel, "opacity", 1)
            mouseClick(findChild(view.contentItem.actionPanel, "actionButton_0"))
            compare(copied, ["e7"])
            compare(feedback.isVisible, data.shown)
            if (data.shown)
                tryCompare(feedback, "isVisible", false, 2000)
        }

        function test_viewModelFeedbackShowsOnItsEntry() {
            const model = { copyFeedbackItemId: "e9" }
            const view = createTemporaryObject(itemComponent, top, { type: "text", entryId: "e9", viewModel: model })
            compare(findChild(view, "copyFeedback").isVisible, true)
            const other = createTemporaryObject(itemComponent, top, { type: "text", entryId: "e8", viewModel: model })
            compare(findChild(other, "copyFeedback").isVisible, false)
        }

        function test_entryTextsArePlain_data() {
            return [ { tag: "row", grid: false }, { tag: "card", grid: true } ]
        }
        function test_entryTextsArePlain(data) {
            const markup = "<img src=\"file:///etc/x.png\"><b>bold</b>"
            const view = createTemporaryObject(itemComponent, top, {
                type: "text", grid: data.grid, textContent: markup,
                sourceAppBundleId: "org.example.app", sourceAppName: "<i>App</i>"
            })
            const title = findChild(view, "titleText")
            compare(title.textFormat, Text.PlainText)
            compare(title.text, markup)
            const badge = findChild(view, "appBadge")
            verify(badge.visible)
            compare(badge.text, "<i>App</i>")
        }

        function test_longAppNameIsElided_data() {
            return [ { tag: "row", grid: false }, { tag: "card", grid: true } ]
        }
        function test_longAppNameIsElided(data) {
            const view = createTemporaryObject(itemComponent, top, {
                type: "text", grid: data.grid, width: 260, timestamp: new Date(),
                sourceAppBundleId: "org.example.app", sourceAppName: "A very long application name ".repeat(6)
            })
            waitForRendering(view)
            const badge = findChild(view, "appBadge")
            const time = findChild(view, "timeText")
            verify(badge.width < badge.implicitWidth)
            const badgeRight = badge.mapToItem(view, badge.width, 0).x
            verify(badgeRight <= view.width - 10, "the badge stays inside the entry")
            const timeLeft = time.mapToItem(view, 0, 0).x
            if (!data.grid)
                verify(badgeRight <= timeLeft, "the badge does not run into the age")
        }

        function test_dispatchByType_data() {
            return [
                { tag: "text row", type: "text", grid: false, view: "TextRowView" },
                { tag: "link row", type: "link", grid: false, view: "LinkOrFileEntry" },
                { tag: "unknown type", type: "sound", grid: false, view: "TextRowView" },
                { tag: "image row", type: "image", grid: false, view: "ImageRowView" },
                { tag: "text card", type: "text", grid: true, view: "TextGridView" },
                { tag: "image card", type: "image", grid: true, view: "ImageGridView" },
            ]
        }
        function test_dispatchByType(data) {
            const view = createTemporaryObject(itemComponent, top, { type: data.type, grid: data.grid, imageWidth: 0, imageHeight: 20 })
            verify(String(view.contentItem).startsWith(data.view), String(view.contentItem))
            if (data.type === "image") {
                // Zero width: no dimension text.
                const dimension = findChild(view, data.grid ? "dimensionChip" : "dimensionCapsule")
                compare(dimension.visible, false)
            }
        }
    }
}
