import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser
import Velmora.Settings

// Root of the onboarding window: the page of the current step over a
// navigation bar with previous, next and get started. It never closes its
// window itself: "Get started" emits `complete`, and the coordinator
// decides; Escape and the close button are the window's.
Item {
    id: root

    signal complete()

    // "welcome", "howToOpen", "features" or "privacy".
    property string step: "welcome"
    property bool showLaunchAtLoginError: false
    property string launchAtLoginErrorMessage: ""

    readonly property var steps: ["welcome", "howToOpen", "features", "privacy"]
    readonly property int stepIndex: Math.max(0, steps.indexOf(step))
    readonly property bool isFirstStep: stepIndex === 0
    readonly property bool isLastStep: stepIndex === steps.length - 1
    readonly property bool keysEnabled: !errorAlert.visible
                                        && !(pageLoader.item && pageLoader.item.recordingShortcut === true)

    function moveStep(offset) {
        const index = stepIndex + offset
        if (index >= 0 && index < steps.length)
            step = steps[index]
    }
    function next() {
        if (isLastStep)
            complete()
        else
            moveStep(1)
    }

    // Some control of the guide always has the keyboard focus: when the
    // window becomes active, and when a page change took it away (the
    // previous button goes on the first page, and a hidden item keeps the
    // focus it had), the first control of the focus chain gets it, with its
    // ring.
    function holdsFocus(item) {
        if (!item || !item.visible)
            return false
        for (let up = item; up; up = up.parent) {
            if (up === root)
                return true
        }
        return false
    }
    function focusFirstControl() {
        const window = root.Window.window
        if (!window || !window.active || holdsFocus(window.activeFocusItem))
            return
        const first = root.nextItemInFocusChain(true)
        if (first && holdsFocus(first))
            first.forceActiveFocus(Qt.TabFocusReason)
    }
    Connections {
        target: root.Window.window
        function onActiveChanged() { Qt.callLater(root.focusFirstControl) }
    }
    onStepChanged: {
        Qt.callLater(focusFirstControl)
        announcePage()
    }

    // Each new page is announced with its title and subtitle, the keyboard
    // staying where it is (on next, so Return goes on through the guide): a
    // notification that is shown anew at every change of page, which is
    // what reaches the accessibility bus and what a screen reader speaks.
    readonly property var pageTitleKeys: ["onboarding_welcome_title", "onboarding_open_title",
                                          "onboarding_features_title", "onboarding_privacy_title"]
    readonly property var pageSubtitleKeys: ["onboarding_welcome_subtitle", "onboarding_open_subtitle",
                                             "onboarding_features_subtitle", "onboarding_privacy_subtitle"]
    property int announcedPage: -1
    function announcePage() {
        announcedPage = Math.max(0, steps.indexOf(step))
        pageAnnouncement.visible = false
        pageAnnouncement.visible = true
    }

    objectName: "onboarding.view"
    implicitWidth: 560
    implicitHeight: 520

    LaunchAtLoginController {
        id: launchController
        onShowErrorChanged: {
            if (!showError)
                return
            root.launchAtLoginErrorMessage = errorMessage
            root.showLaunchAtLoginError = true
            showError = false
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: pageArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                id: pageLoader
                anchors.fill: parent
                anchors.leftMargin: 36
                anchors.rightMargin: 36
                anchors.topMargin: 28
                anchors.bottomMargin: 20
                sourceComponent: [welcomePage, howToOpenPage, featuresPage, privacyPage][root.stepIndex]
                onLoaded: pageFade.restart()
            }

            // A page change fades the page area in; the bar stays as it is.
            NumberAnimation {
                id: pageFade
                target: pageLoader
                property: "opacity"
                from: 0
                to: 1
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: bar.implicitHeight + 28
            color: Theme.window

            RowLayout {
                id: bar
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 14
                anchors.bottomMargin: 14

                // Absent, not hidden in place, on the first page.
                Button {
                    FocusRing { }
                    objectName: "onboarding.previous"
                    visible: !root.isFirstStep
                    text: Localization.localizedText("onboarding_button_previous")
                    onClicked: root.moveStep(-1)
                    // An assistive technology's press is a click.
                    Accessible.onPressAction: if (enabled) clicked()
                }
                Item { Layout.fillWidth: true }
                Button {
                    FocusRing { }
                    objectName: root.isLastStep ? "velmora.onboarding.getStarted" : "onboarding.next"
                    text: root.isLastStep ? Localization.localizedText("onboarding_button_get_started")
                                          : Localization.localizedText("onboarding_button_next")
                    highlighted: true
                    onClicked: root.next()
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }
        }
    }

    Item {
        id: pageAnnouncement
        objectName: "onboarding.pageAnnouncement"
        anchors.fill: parent
        visible: false
        Accessible.role: Accessible.Notification
        Accessible.name: root.announcedPage >= 0 ? Localization.localizedText(root.pageTitleKeys[root.announcedPage]) : ""
        Accessible.description: root.announcedPage >= 0 ? Localization.localizedText(root.pageSubtitleKeys[root.announcedPage]) : ""
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.keysEnabled
        onActivated: root.next()
    }
    Shortcut {
        sequence: "Left"
        enabled: root.keysEnabled && !root.isFirstStep
        onActivated: root.moveStep(-1)
    }

    Component {
        id: welcomePage
        OnboardingWelcomePage {}
    }
    Component {
        id: howToOpenPage
        OnboardingHowToOpenPage { launchAtLogin: launchController }
    }
    Component {
        id: featuresPage
        OnboardingFeaturesPage {}
    }
    Component {
        id: privacyPage
        OnboardingPrivacyPage {}
    }

    AlertDialog {
        id: errorAlert
        objectName: "onboarding.launchAtLoginError"
        titleText: Localization.localizedText("alert_error_title")
        // Shown as it stands: already a text, not a key.
        message: root.launchAtLoginErrorMessage
        buttons: [{ text: Localization.localizedText("alert_button_ok"), role: "default" }]
        onDismissed: root.showLaunchAtLoginError = false
    }

    onShowLaunchAtLoginErrorChanged: {
        if (showLaunchAtLoginError && !errorAlert.visible)
            errorAlert.open()
        else if (!showLaunchAtLoginError && errorAlert.visible)
            errorAlert.close()
    }
    Component.onCompleted: {
        if (showLaunchAtLoginError)
            errorAlert.open()
        Qt.callLater(focusFirstControl)
    }
}
