/*
 * Queues work to the application object's thread and, for a positive delay, starts a timer there,
 * so the delay counts from when the queued call runs. Without an application object the work is
 * dropped.
 */
#include "MainQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace MainQueue {

namespace {

QObject *mainContext()
{
    return QCoreApplication::instance();
}

} // namespace

void async(QObject *owner, std::function<void()> work)
{
    asyncAfter(0, owner, std::move(work));
}

void asyncAfter(int delayMs, QObject *owner, std::function<void()> work)
{
    QObject *app = mainContext();
    if (!app)
        return;
    // Tells a null owner, whose work runs regardless, from a destroyed one: weakOwner is null in
    // both cases.
    const bool hasOwner = owner != nullptr;
    QPointer<QObject> weakOwner(owner);
    auto guarded = [hasOwner, weakOwner, work = std::move(work)] {
        // Checked when the work is due, as the owner may go while it waits.
        if (hasOwner && !weakOwner)
            return;
        work();
    };
    // The timer is created on the main thread so that it belongs to its loop,
    // wherever the caller runs.
    QMetaObject::invokeMethod(
        app,
        [delayMs, weakOwner, hasOwner, app, guarded = std::move(guarded)]() mutable {
            if (delayMs <= 0) {
                guarded();
                return;
            }
            QObject *context = hasOwner ? weakOwner.data() : app;
            if (!context)
                return;
            QTimer::singleShot(delayMs, context, std::move(guarded));
        },
        Qt::QueuedConnection);
}

} // namespace MainQueue
