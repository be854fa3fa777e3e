/*
 * Exercises notification delivery and calls queued to the main thread, both tied to a QObject
 * whose destruction ends them. A post made on the main thread is checked right after the call
 * returns. Anything queued or sent from a worker is awaited with a QTRY macro, which runs the
 * event loop that delivers it. No window system is involved, so the guiless main is enough.
 */
#include "MainQueue.h"
#include "NotificationCenter.h"

#include <QtConcurrent>
#include <QtTest>

class TestNotificationCenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversSynchronouslyByName()
    {
        NotificationCenter center;
        QObject context;
        QStringList seen;
        center.addObserver("a", &context,
            [&](const QVariantMap &info) { seen << "a:" + info.value("k").toString(); });
        center.addObserver("b", &context, [&](const QVariantMap &) { seen << "b"; });
        center.post("a", { { "k", "v" } });
        QCOMPARE(seen, QStringList { "a:v" });
    }

    void removalAndDeadContext()
    {
        NotificationCenter center;
        int calls = 0;
        auto context = std::make_unique<QObject>();
        const auto token
            = center.addObserver("n", context.get(), [&](const QVariantMap &) { ++calls; });
        center.post("n");
        QCOMPARE(calls, 1);
        center.removeObserver(token);
        // Removing the same token twice must do no harm; the post that follows reaches nobody, so
        // the count stays at 1.
        center.removeObserver(token);
        center.post("n");
        QCOMPARE(calls, 1);

        center.addObserver("n", context.get(), [&](const QVariantMap &) { ++calls; });
        // The context dies with its observer still registered: the post must skip it, and the dead
        // entry must not be counted.
        context.reset();
        center.post("n");
        QCOMPARE(calls, 1);
        QCOMPARE(center.observerCount("n"), 0);
    }

    void observerMayRemoveAnotherDuringDelivery()
    {
        NotificationCenter center;
        QObject context;
        int second = 0;
        // Declared ahead of the first observer, which captures it by reference and reads it only
        // once the post runs, after the second addObserver has filled it in.
        NotificationCenter::Token secondToken;
        center.addObserver(
            "n", &context, [&](const QVariantMap &) { center.removeObserver(secondToken); });
        secondToken = center.addObserver("n", &context, [&](const QVariantMap &) { ++second; });
        center.post("n");
        QCOMPARE(second, 0);
    }

    void postFromWorkerArrivesOnMainThread()
    {
        NotificationCenter center;
        QObject context;
        QThread *deliveredOn = nullptr;
        center.addObserver(
            "n", &context, [&](const QVariantMap &) { deliveredOn = QThread::currentThread(); });
        // Waiting here blocks the main thread, so delivery can only happen in the event loop that
        // QTRY_COMPARE runs next.
        QtConcurrent::run([&] { center.post("n"); }).waitForFinished();
        QTRY_COMPARE(deliveredOn, QThread::currentThread());
    }

    void mainQueueHonoursWeakOwner()
    {
        int ran = 0;
        auto owner = std::make_unique<QObject>();
        MainQueue::async(owner.get(), [&] { ++ran; });
        MainQueue::asyncAfter(20, owner.get(), [&] { ++ran; });
        QCOMPARE(ran, 0); // never synchronous
        QTRY_COMPARE(ran, 2);

        MainQueue::async(owner.get(), [&] { ++ran; });
        MainQueue::asyncAfter(20, owner.get(), [&] { ++ran; });
        // The owner goes before the event loop has run, so both calls are still pending; a missed
        // check would take the count past 2.
        owner.reset();
        // Timers of one interval fire in the order they were started: once
        // this one has, the owner's would have too.
        QObject marker;
        bool markerRan = false;
        MainQueue::asyncAfter(20, &marker, [&] { markerRan = true; });
        QTRY_VERIFY(markerRan);
        QCOMPARE(ran, 2);
    }

    void mainQueueFromWorkerRunsOnMainThread()
    {
        QObject owner;
        QThread *ranOn = nullptr;
        QtConcurrent::run([&] {
            // Pool threads run no event loop, so a timer left on the worker would not fire.
            MainQueue::asyncAfter(10, &owner, [&] { ranOn = QThread::currentThread(); });
        }).waitForFinished();
        QTRY_COMPARE(ranOn, QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
