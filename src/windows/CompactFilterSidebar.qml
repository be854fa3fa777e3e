import QtQuick

// The compact panel's filter list.
HistoryFilterSidebar {
    expanded: false
}
