/*
 * Keeps one moment for the views to measure ages against. Tracked windows drive it: a change in
 * their visibility reaches updateRunning(), which starts or stops the timer, and the timer's
 * timeouts call tick() to move the moment. ageReference() keeps no state and corrects for the
 * moment lagging behind the present.
 */
#include "ItemClock.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QWindow>

ItemClock *ItemClock::instance()
{
    static QPointer<ItemClock> clock;
    if (!clock)
        clock = new ItemClock(QCoreApplication::instance());
    return clock;
}

ItemClock *ItemClock::create(QQmlEngine *, QJSEngine *)
{
    ItemClock *clock = instance();
    // Without this the QML engine would take ownership and delete the clock that C++ callers
    // share.
    QQmlEngine::setObjectOwnership(clock, QQmlEngine::CppOwnership);
    return clock;
}

ItemClock::ItemClock(QObject *parent)
    : QObject(parent)
    , m_now(QDateTime::currentDateTime())
{
    m_timer.setInterval(tickIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ItemClock::tick);
}

void ItemClock::trackWindow(QWindow *window)
{
    if (!window || m_windows.contains(window))
        return;
    m_windows.insert(window);
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            tick();
        updateRunning();
    });
    connect(window, &QObject::destroyed, this, [this, window] {
        // Drop the pointer first, because updateRunning() calls isVisible() on what is left in the
        // set.
        m_windows.remove(window);
        updateRunning();
    });
    if (window->isVisible())
        tick();
    updateRunning();
}

void ItemClock::tick()
{
    // Restarting gives a full interval again; a stopped timer stays stopped, since updateRunning()
    // decides that.
    if (m_timer.isActive())
        m_timer.start();
    const QDateTime next = m_fixedNow.isValid() ? m_fixedNow : QDateTime::currentDateTime();
    if (next == m_now)
        return;
    m_now = next;
    Q_EMIT nowChanged();
}

void ItemClock::setNowForTesting(const QDateTime &now)
{
    m_fixedNow = now;
    tick();
}

void ItemClock::updateRunning()
{
    bool anyVisible = false;
    for (QWindow *window : std::as_const(m_windows))
        anyVisible = anyVisible || window->isVisible();
    if (anyVisible == m_timer.isActive())
        return;
    if (anyVisible)
        m_timer.start();
    else
        m_timer.stop();
    Q_EMIT runningChanged();
}

QDateTime ItemClock::ageReference(
    const QDateTime &date, const QDateTime &clockNow, const QDateTime &present)
{
    const QDateTime now = clockNow.isValid() ? clockNow : present;
    // With the clock at 12:00:00 and the present at 12:00:40, a date of 12:00:30 is returned
    // itself, giving age zero.
    if (!date.isValid() || date <= now)
        return now;
    return date <= present ? date : present;
}
