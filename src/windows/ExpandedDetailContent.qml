import QtQuick

// The expanded window's entries: a list, or a grid of cards.
HistoryDetailContent {
    expanded: true
}
