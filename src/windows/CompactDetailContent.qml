import QtQuick

// The compact panel's entries: always a list.
HistoryDetailContent {
    expanded: false
    isGridLayout: false
}
