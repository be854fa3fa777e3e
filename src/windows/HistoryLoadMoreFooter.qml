import QtQuick
import Velmora.Browser

// Below the entries while more match than are loaded: the load-more button.
Item {
    id: footer

    required property Item detail
    readonly property bool shown: detail.page.totalCount > detail.page.count

    height: loadMore.item ? loadMore.item.implicitHeight + 16 : 8

    // Made only while shown: a hidden button would still be read by a
    // screen reader as part of the list of entries.
    Loader {
        id: loadMore
        active: footer.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: footer.detail.sidePadding
        anchors.rightMargin: footer.detail.sidePadding
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: LoadMoreFooter {
            onLoadMore: footer.detail.controller.loadMore()
        }
    }
}
