import QtQuick
import QtQuick.Window

// F6 and Ctrl+Tab move the keyboard from one part of a history window to
// the next (filter list, search field, entries), the usual way where Tab
// is taken by the selected entry's actions; Shift+F6 and Ctrl+Shift+Tab go
// back. The parts are found by object name anywhere in the window, so the
// expanded window's header strip counts as well.
Item {
    id: root

    // The parts, in order; hidden ones are passed over.
    property var regionNames: ["velmora.sidebar", "velmora.search.field",
                               "velmora.detail.list", "velmora.detail.grid"]

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children
        for (let i = 0; i < children.length; ++i) {
            const found = findNamed(children[i], name)
            if (found)
                return found
        }
        return null
    }
    function visibleRegions() {
        const window = root.Window.window
        const regions = []
        if (!window)
            return regions
        for (let i = 0; i < regionNames.length; ++i) {
            const item = findNamed(window.contentItem, regionNames[i])
            if (item && item.visible && item.enabled)
                regions.push(item)
        }
        return regions
    }
    function contains(region, item) {
        for (let it = item; it; it = it.parent) {
            if (it === region)
                return true
        }
        return false
    }
    function cycle(forward) {
        const regions = visibleRegions()
        if (regions.length === 0)
            return
        const focus = root.Window.activeFocusItem
        let current = -1
        for (let i = 0; i < regions.length; ++i) {
            if (contains(regions[i], focus))
                current = i
        }
        const next = current < 0 ? (forward ? 0 : regions.length - 1)
                                 : (current + (forward ? 1 : regions.length - 1)) % regions.length
        regions[next].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    Shortcut {
        sequences: ["F6", "Ctrl+Tab"]
        onActivated: root.cycle(true)
    }
    Shortcut {
        sequences: ["Shift+F6", "Ctrl+Shift+Tab", "Ctrl+Backtab"]
        onActivated: root.cycle(false)
    }
}
