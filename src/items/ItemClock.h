#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The moment relative ages are computed against, shared by every row and
// card (singleton `ItemClock` of Velmora.Items). It moves on once a minute
// while at least one window that shows entries is visible, and at once when
// such a window becomes visible or a view draws a new page (tick()), so an
// age never stays frozen at the moment its row was drawn; with no visible
// window it stands still and costs nothing. One step a minute is what the coarsest visible change
// needs (an age in minutes), and it moves every row at once: ages whose minutes turn at different
// seconds are redrawn together, so an idle window is drawn at most once a minute. Views register
// their window with trackWindow().
class ItemClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY runningChanged)

public:
    static constexpr int tickIntervalMs = 60000;

    static ItemClock *instance();
    static ItemClock *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] QDateTime now() const { return m_now; }
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }

    // Follows the window's visibility (idempotent; null is ignored).
    Q_INVOKABLE void trackWindow(QWindow *window);
    // Takes the current moment now, and the next step comes a whole
    // interval later. Views call it when they redraw their rows anyway (a
    // new page): the rows drawn then read their ages against the present,
    // and no age turns on a frame of its own just after a keystroke.
    Q_INVOKABLE void tick();
    // Until the next step (ms); -1 while it stands still.
    [[nodiscard]] int msUntilNextStep() const { return m_timer.remainingTime(); }

    // Tests: a fixed moment (invalid: the clock again).
    void setNowForTesting(const QDateTime &now);

    // The moment to read the age of `date` against. The clock lags the
    // present by up to one tick, so an entry captured since its last tick
    // lies after `clockNow`; it reads as the present moment rather than as
    // the future. Only a date after the real `present` (a clock set wrong
    // when it was recorded) still reads as the future.
    [[nodiscard]] static QDateTime ageReference(const QDateTime &date, const QDateTime &clockNow,
        const QDateTime &present = QDateTime::currentDateTime());

Q_SIGNALS:
    void nowChanged();
    void runningChanged();

private:
    explicit ItemClock(QObject *parent = nullptr);
    void updateRunning();

    QDateTime m_now;
    QDateTime m_fixedNow;
    QTimer m_timer;
    QSet<QWindow *> m_windows;
};
