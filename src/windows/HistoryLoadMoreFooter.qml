import QtQuick
import Velmora.Browser

// Below the entries while more match than are loaded: the load-more button.
Item {
    id: footer

    required property Item detail
    readonly property bool shown: detail.page.totalCount > detail.page.count

    height: shown ? button.implicitHeight + 16 : 8

    LoadMoreFooter {
        id: button
        visible: footer.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: footer.detail.sidePadding
        anchors.rightMargin: footer.detail.sidePadding
        anchors.verticalCenter: parent.verticalCenter
        onLoadMore: footer.detail.controller.loadMore()
    }
}
