import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core

// Root of the onboarding window. It never closes its window itself: the
// last page's primary button emits `complete`, and the coordinator decides.
Item {
    id: root

    signal complete()

    property string step: "welcome"
    property bool showLaunchAtLoginError: false
    property string launchAtLoginErrorMessage: ""

    implicitWidth: 560
    implicitHeight: 520

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Localization.localizedText("onboarding_welcome_title")
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        Button {
            objectName: "velmora.onboarding.getStarted"
            Layout.alignment: Qt.AlignHCenter
            text: Localization.localizedText("onboarding_button_get_started")
            onClicked: root.complete()
        }
    }
}
