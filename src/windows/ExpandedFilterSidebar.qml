import QtQuick

// The expanded window's filter list.
HistoryFilterSidebar {
    expanded: true
}
