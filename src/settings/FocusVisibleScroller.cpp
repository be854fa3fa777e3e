/*
 * Scrolls a flickable so that the item with keyboard focus comes into view. The flickable leads to
 * its window, the window's focus changes lead to reveal(), and reveal() writes a new contentY
 * computed by contentYShowing(). Both links are stored connections, cut before being replaced, so
 * an earlier flickable or window no longer causes scrolling.
 */
#include "FocusVisibleScroller.h"

#include <QQuickWindow>

#include <algorithm>

FocusVisibleScroller::FocusVisibleScroller(QObject *parent)
    : QObject(parent)
{
}

void FocusVisibleScroller::setFlickable(QQuickItem *flickable)
{
    if (m_flickable == flickable)
        return;
    QObject::disconnect(m_windowConnection);
    m_flickable = flickable;
    if (flickable) {
        m_windowConnection = connect(
            flickable, &QQuickItem::windowChanged, this, &FocusVisibleScroller::trackWindow);
        // windowChanged reports only later moves, so the current window, possibly null, is taken
        // here.
        trackWindow(flickable->window());
    } else {
        trackWindow(nullptr);
    }
    Q_EMIT flickableChanged();
}

void FocusVisibleScroller::setMargin(qreal margin)
{
    if (qFuzzyCompare(m_margin, margin))
        return;
    m_margin = margin;
    Q_EMIT marginChanged();
}

void FocusVisibleScroller::trackWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    QObject::disconnect(m_focusConnection);
    m_window = window;
    if (window)
        m_focusConnection = connect(
            window, &QQuickWindow::activeFocusItemChanged, this, &FocusVisibleScroller::reveal);
}

qreal FocusVisibleScroller::contentYShowing(
    qreal contentY, qreal viewHeight, qreal contentHeight, qreal top, qreal bottom, qreal margin)
{
    const qreal wantedTop = top - margin;
    const qreal wantedBottom = bottom + margin;
    qreal y = contentY;
    // With contentY 100, a view of 200, an item from 290 to 330 and margin 10, the wanted range is
    // 280 to 340; 340 lies past 300, so y becomes 140. A range taller than the view is aligned at
    // its top.
    if (wantedBottom - wantedTop > viewHeight || wantedTop < contentY)
        y = wantedTop;
    else if (wantedBottom > contentY + viewHeight)
        y = wantedBottom - viewHeight;
    // Content shorter than the view would give a negative upper bound, which std::clamp does not
    // allow; the inner max makes it 0.
    return std::clamp(y, 0.0, std::max(0.0, contentHeight - viewHeight));
}

void FocusVisibleScroller::reveal()
{
    if (!m_flickable || !m_window)
        return;
    QQuickItem *focus = m_window->activeFocusItem();
    auto *content = m_flickable->property("contentItem").value<QQuickItem *>();
    // Focus elsewhere in the window leaves the scroll position alone.
    if (!focus || !content || !content->isAncestorOf(focus))
        return;
    // Mapped to the content item, the box is in the same coordinates as contentY.
    const QRectF box = focus->mapRectToItem(content, focus->boundingRect());
    const qreal contentY = m_flickable->property("contentY").toReal();
    const qreal y = contentYShowing(contentY, m_flickable->height(),
        m_flickable->property("contentHeight").toReal(), box.top(), box.bottom(), m_margin);
    // qFuzzyCompare is relative and unreliable near 0, hence the shift by 1 on both sides.
    if (!qFuzzyCompare(y + 1, contentY + 1))
        m_flickable->setProperty("contentY", y);
}
