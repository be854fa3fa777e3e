import QtQuick
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser

// The last page of the welcome guide: the history stays on this computer.
OnboardingCenteredPage {
    objectName: "onboarding.page.privacy"

    SymbolImage {
        Layout.alignment: Qt.AlignHCenter
        name: "lock.shield"
        tint: "secondary"
        pointSize: 48
    }
    OnboardingPageText {
        Layout.fillWidth: true
        title: Localization.localizedText("onboarding_privacy_title")
        subtitle: Localization.localizedText("onboarding_privacy_subtitle")
        body: Localization.localizedText("onboarding_privacy_body")
    }
}
