import QtQuick
import QtQuick.Layouts
import Velmora.Core

// The first page of the welcome guide.
OnboardingCenteredPage {
    objectName: "onboarding.page.welcome"

    OnboardingAppIcon {
        Layout.alignment: Qt.AlignHCenter
    }
    OnboardingPageText {
        Layout.fillWidth: true
        title: Localization.localizedText("onboarding_welcome_title")
        subtitle: Localization.localizedText("onboarding_welcome_subtitle")
        body: Localization.localizedText("onboarding_welcome_body")
    }
}
