import QtQuick
import Velmora.Browser

// The application's icon as the About page and the welcome guide show it:
// 96 x 96 with rounded corners of radius 20.
Rectangle {
    implicitWidth: 96
    implicitHeight: 96
    radius: 20
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#4f8df7" }
        GradientStop { position: 1.0; color: "#2a5fd0" }
    }
    Accessible.ignored: true

    SymbolImage {
        anchors.centerIn: parent
        name: "doc.on.clipboard"
        tint: "white"
        pointSize: 44
    }
}
