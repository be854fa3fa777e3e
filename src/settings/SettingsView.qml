import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Browser
import Velmora.Core
import Velmora.Settings

// Root of the settings window: the sections in a sidebar, the page of the
// selected one beside it. A new tree starts on the general page; whenever
// the window becomes active the keyboard focus goes to the sidebar.
Item {
    id: root

    // The services, the settings view model and the welcome-guide action of
    // this window (SettingsEnvironment).
    required property QtObject environment
    property string selectedSection: "general"
    readonly property alias isSidebarFocused: sidebar.activeFocus
    readonly property Item currentPage: pageLoader.item

    readonly property var sections: [
        { id: "general", icon: "gearshape", titleKey: "settings_section_general" },
        { id: "monitoring", icon: "eye", titleKey: "settings_section_monitoring" },
        { id: "history", icon: "clock.arrow.circlepath", titleKey: "settings_section_history" },
        { id: "storage", icon: "internaldrive", titleKey: "settings_section_storage" },
        { id: "about", icon: "info.circle", titleKey: "settings_section_about" }
    ]

    function sectionIndex(id) {
        for (let i = 0; i < sections.length; ++i) {
            if (sections[i].id === id)
                return i
        }
        return 0
    }

    function focusSidebar() {
        Qt.callLater(() => sidebar.forceActiveFocus())
    }

    // The sidebar is as wide as its widest title in the current language and
    // font needs (within bounds), its rows as tall as the font. The titles
    // are measured by labels like the rows' own, never shown.
    FontMetrics {
        id: bodyMetrics
        font: Theme.body
    }
    Repeater {
        id: titleProbes
        model: root.sections
        delegate: Label {
            required property var modelData
            visible: false
            text: Localization.localizedText(modelData.titleKey)
            textFormat: Text.PlainText
            font: Theme.body
        }
    }
    readonly property real sidebarWidth: {
        let widest = 0
        for (let i = 0; i < titleProbes.count; ++i) {
            const probe = titleProbes.itemAt(i)
            if (probe)
                widest = Math.max(widest, probe.implicitWidth)
        }
        // List margins, row padding, the symbol's box and its spacing.
        return Math.min(280, Math.max(170, Math.ceil(widest) + 2 * 10 + 2 * 8 + 20 + 6 + 2))
    }
    readonly property real sidebarRowHeight: Math.max(30, Math.ceil(bodyMetrics.height) + 12)

    objectName: "settings.view"
    implicitWidth: 780
    implicitHeight: 450

    // The control of this tree that last had the keyboard focus, and how it
    // got it. A dialog (an alert, the application picker) takes the focus
    // into the window's overlay; when it closes, Qt hands the focus to no
    // control of the tree, so the control that opened the dialog gets it
    // back, its ring shown as before.
    property Item lastFocusedControl: null
    property int lastFocusReason: Qt.OtherFocusReason
    property bool focusInDialog: false

    function isInTree(item) {
        for (let up = item; up; up = up.parent) {
            if (up === root)
                return true
        }
        return false
    }
    function holdsTree(item) {
        for (let up = root; up; up = up.parent) {
            if (up === item)
                return true
        }
        return false
    }
    function focusMoved() {
        const window = Window.window
        if (!window)
            return
        const focused = window.activeFocusItem
        if (focused && isInTree(focused)) {
            focusInDialog = false
            lastFocusedControl = focused
            lastFocusReason = focused.focusReason !== undefined ? focused.focusReason : Qt.OtherFocusReason
        } else if (focused && !holdsTree(focused)) {
            focusInDialog = true
        } else if (focusInDialog && window.active) {
            // The dialog has closed (and may be deleted on this turn).
            focusInDialog = false
            Qt.callLater(returnFocus)
        }
    }
    function returnFocus() {
        const window = Window.window
        if (!window || (window.activeFocusItem && !holdsTree(window.activeFocusItem)))
            return
        const control = lastFocusedControl
        if (control && control.visible && control.enabled)
            control.forceActiveFocus(lastFocusReason === Qt.MouseFocusReason ? Qt.MouseFocusReason
                                                                             : Qt.TabFocusReason)
        else
            sidebar.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: root.Window.window
        function onActiveChanged() {
            if (root.Window.window && root.Window.window.active)
                root.focusSidebar()
        }
        function onActiveFocusItemChanged() { root.focusMoved() }
    }
    Component.onCompleted: if (Window.window && Window.window.active) focusSidebar()

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.preferredWidth: root.sidebarWidth
            Layout.minimumWidth: root.sidebarWidth
            Layout.maximumWidth: root.sidebarWidth
            Layout.fillHeight: true
            color: Theme.material

            ListView {
                id: sidebar
                objectName: "settings.sidebar"
                anchors.fill: parent
                anchors.topMargin: 14
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 2
                model: root.sections
                currentIndex: root.sectionIndex(root.selectedSection)
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: false
                activeFocusOnTab: true
                Accessible.role: Accessible.List
                Accessible.name: Localization.localizedText("menu_settings")

                // Up and Down move the section, Home and End go to the
                // first and last, as in the history windows' filters.
                Keys.onUpPressed: root.selectedSection = root.sections[Math.max(0, currentIndex - 1)].id
                Keys.onDownPressed: root.selectedSection = root.sections[Math.min(root.sections.length - 1, currentIndex + 1)].id
                Keys.onPressed: (event) => {
                    if (event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                        return
                    if (event.key === Qt.Key_Home)
                        root.selectedSection = root.sections[0].id
                    else if (event.key === Qt.Key_End)
                        root.selectedSection = root.sections[root.sections.length - 1].id
                    else
                        return
                    event.accepted = true
                }

                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    readonly property bool selected: root.selectedSection === modelData.id

                    objectName: "settings.section." + modelData.id
                    width: ListView.view.width
                    height: root.sidebarRowHeight
                    leftPadding: 8
                    rightPadding: 8
                    focusPolicy: Qt.NoFocus
                    text: Localization.localizedText(modelData.titleKey)
                    Accessible.name: text
                    Accessible.selectable: true
                    Accessible.selected: selected
                    Accessible.focusable: true
                    Accessible.focused: selected && sidebar.activeFocus

                    background: Rectangle {
                        radius: 6
                        color: row.selected ? (sidebar.activeFocus ? SettingsColors.readableFill(Theme.highlight, Theme.highlightedText)
                                                                   : Theme.grayFill)
                                            : (row.hovered ? Theme.grayFill : "transparent")
                    }

                    contentItem: RowLayout {
                        spacing: 6
                        Item {
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            SymbolImage {
                                anchors.centerIn: parent
                                name: row.modelData.icon
                                pointSize: 12
                                tint: row.selected && sidebar.activeFocus ? Theme.highlightedText : "primary"
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.body
                            color: row.selected && sidebar.activeFocus ? Theme.highlightedText : Theme.primary
                        }
                    }

                    onClicked: {
                        root.selectedSection = modelData.id
                        sidebar.forceActiveFocus()
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.separator
        }

        Loader {
            id: pageLoader
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (root.selectedSection) {
                case "monitoring": return monitoringPage
                case "history": return historyPage
                case "storage": return storagePage
                case "about": return aboutPage
                default: return generalPage
                }
            }
        }
    }

    Component {
        id: generalPage
        GeneralSettingsContent { environment: root.environment }
    }
    Component {
        id: monitoringPage
        MonitoringSettingsContent { environment: root.environment }
    }
    Component {
        id: historyPage
        HistorySettingsContent { environment: root.environment }
    }
    Component {
        id: storagePage
        StorageSettingsContent {
            objectName: "settings.page.storage"
            environment: root.environment
        }
    }
    Component {
        id: aboutPage
        AboutSettingsContent {
            objectName: "settings.page.about"
            environment: root.environment
        }
    }
}
