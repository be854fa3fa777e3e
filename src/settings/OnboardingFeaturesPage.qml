import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Core
import Velmora.Browser

// The features page: what the history keeps, five cards in two columns.
ColumnLayout {
    id: page

    readonly property var features: [
        { symbol: "doc.text", key: "onboarding_feature_text" },
        { symbol: "link", key: "onboarding_feature_link" },
        { symbol: "doc.fill", key: "onboarding_feature_file" },
        { symbol: "photo", key: "onboarding_feature_image" },
        { symbol: "bookmark.fill", key: "onboarding_feature_bookmark" }
    ]

    objectName: "onboarding.page.features"
    spacing: 20

    OnboardingPageHeader {
        title: Localization.localizedText("onboarding_features_title")
        subtitle: Localization.localizedText("onboarding_features_subtitle")
    }

    Label {
        Layout.fillWidth: true
        text: Localization.localizedText("onboarding_features_body")
        textFormat: Text.PlainText
        font: Theme.body
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    GridLayout {
        Layout.fillWidth: true
        // The cards of a row share its height; the grid keeps its own.
        Layout.fillHeight: false
        columns: 2
        columnSpacing: 12
        rowSpacing: 12

        Repeater {
            model: page.features
            delegate: OnboardingCard {
                id: card
                required property var modelData
                objectName: "onboarding.feature." + modelData.symbol
                // Both columns share the width equally.
                Layout.preferredWidth: 10
                Layout.minimumWidth: 10
                Layout.fillHeight: true
                minimumHeight: 52

                RowLayout {
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    SymbolImage {
                        Layout.preferredWidth: 20
                        name: card.modelData.symbol
                        tint: "secondary"
                        pointSize: Theme.bodySize
                    }
                    Label {
                        Layout.fillWidth: true
                        text: Localization.localizedText(card.modelData.key)
                        textFormat: Text.PlainText
                        font: Theme.subheadline
                        color: Theme.primary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    Item { Layout.fillHeight: true }
}
