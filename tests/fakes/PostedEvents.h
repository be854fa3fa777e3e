#pragma once

#include <QObject>
#include <QtTest>

// Runs the event loop until everything posted to this thread before the
// call has been handled, and what that posted in turn, `rounds` deep:
// queued calls and signals, zero-time single shots (QTimer::singleShot(0,
// ...) posts a call). A check that something did NOT happen in reaction to
// such work needs no fixed wait after this.
[[nodiscard]] inline bool handlePostedEvents(int rounds = 3, int timeoutMs = 10000)
{
    QObject marker;
    for (int round = 0; round < rounds; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            &marker, [&reached] { reached = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([&reached] { return reached; }, timeoutMs))
            return false;
    }
    return true;
}
