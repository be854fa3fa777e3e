import QtQuick

// Cross-fades a window's entries when its filter changes.
SequentialAnimation {
    id: fade

    property Item target
    property QtObject viewModel

    readonly property Connections watcher: Connections {
        target: fade.viewModel
        function onSelectedFilterChanged() { fade.restart() }
    }

    NumberAnimation { target: fade.target; property: "opacity"; to: 0.35; duration: 100; easing.type: Easing.InOutQuad }
    NumberAnimation { target: fade.target; property: "opacity"; to: 1; duration: 100; easing.type: Easing.InOutQuad }
}
