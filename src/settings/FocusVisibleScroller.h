#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

// Keeps the control with the keyboard focus in view inside a scrolling
// page: whenever the window's focus moves to an item inside `flickable`'s
// content, the page scrolls just far enough to show that item with its
// focus ring (`margin` around it); an item already in view leaves the page
// where it is, and one taller than the view shows its top. Focus outside
// the page (the sidebar, a popup) does nothing.
class FocusVisibleScroller : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)

public:
    explicit FocusVisibleScroller(QObject *parent = nullptr);

    [[nodiscard]] QQuickItem *flickable() const { return m_flickable; }
    void setFlickable(QQuickItem *flickable);
    [[nodiscard]] qreal margin() const { return m_margin; }
    void setMargin(qreal margin);

    // The content position that shows the span [top, bottom] of the
    // content (both widened by `margin`) in a view `viewHeight` tall over
    // content `contentHeight` tall, moving as little as it can from
    // `contentY`. Never before the start or past the end of the content.
    [[nodiscard]] static qreal contentYShowing(qreal contentY, qreal viewHeight,
        qreal contentHeight, qreal top, qreal bottom, qreal margin);

    // Scrolls to the window's focus item now, if it is in the page.
    Q_INVOKABLE void reveal();

Q_SIGNALS:
    void flickableChanged();
    void marginChanged();

private:
    void trackWindow(QQuickWindow *window);

    QPointer<QQuickItem> m_flickable;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowConnection;
    QMetaObject::Connection m_focusConnection;
    qreal m_margin = 12;
};
