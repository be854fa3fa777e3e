/*
 * Runs the built application as a child process with its own home, makes clipboard copies with
 * xclip, and checks from outside that they were stored. The slots share the home and the process
 * and depend on their order: initTestCase leaves one recorded entry behind, which the copy test
 * counts and expects first. Stored texts are read only after the application has exited.
 */
#include "AppHome.h"
#include "AppRun.h"
#include "ClipboardItemEntity.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// The last copy is due 9 * 150 = 1350 ms after the first, inside one 1.5 s polling interval, so
// polling alone could not see ten separate contents. Raising either value can undo that.
constexpr int copies = 10;
constexpr int copyGapMs = 150;

} // namespace

// The real application, polling only every 1.5 s, takes copies made much
// faster than that: X11 announces each new clipboard owner, and each
// announcement is checked at once.
class TestAnnouncedCapture : public QObject
{
    Q_OBJECT

private:
    AppHome m_home;
    QProcess m_velmora;

    [[nodiscard]] QString entriesNow() const { return AppRun::entriesNow(m_home); }
    [[nodiscard]] bool recorded(qint64 count) const { return AppRun::recorded(m_home, count); }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (run under xvfb-run)");
        QVERIFY2(!QStandardPaths::findExecutable("xclip").isEmpty(),
            "xclip is missing (scripts/install-deps)");
        QVERIFY(m_home.create());
        QVERIFY(
            m_home.writePreferences(R"({"pollingInterval": 1.5, "hasCompletedOnboarding": true})"));

        QVERIFY2(AppRun::launch(m_velmora, m_home, VELMORA_EXECUTABLE),
            qPrintable(m_velmora.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), 0, AppRun::captureTimeoutMs);

        // Monitoring runs once a first copy is recorded.
        QVERIFY(xclipCopy("UTF8_STRING", "monitoring runs"));
        QVERIFY2(recorded(1), qPrintable(entriesNow()));
    }

    void copiesFasterThanThePollAreAllRecordedInOrder()
    {
        QStringList expected { "monitoring runs" };
        QElapsedTimer clock;
        clock.start();
        // Waits are measured from the common start, so time spent in xclip does not add up: for i
        // = 3 the target is 450 ms, and with 400 ms elapsed the wait is 50 ms. A late copy waits 0
        // ms.
        for (int i = 0; i < copies; ++i) {
            // Each copy starts 150 ms after the one before.
            QTest::qWait(int(std::max<qint64>(0, qint64(i) * copyGapMs - clock.elapsed())));
            const QString text = QStringLiteral("quick copy %1").arg(i + 1);
            QVERIFY(xclipCopy("UTF8_STRING", text.toUtf8()));
            expected.append(text);
        }
        QVERIFY2(recorded(1 + copies), qPrintable(entriesNow()));

        m_velmora.terminate();
        QVERIFY(m_velmora.waitForFinished(20000));
        QCOMPARE(m_velmora.exitCode(), 0);

        const AppRun::Stored stored = AppRun::storedEntries(m_home);
        QVERIFY2(stored.read, qPrintable(stored.error));
        QStringList texts;
        // An item without text stays in the list as an empty string, so the comparison fails
        // instead of skipping it.
        for (const ClipboardItemEntity *item : stored.items)
            texts.append(item->textContent().value_or(QString()));
        QCOMPARE(texts, expected);
    }

    void cleanupTestCase()
    {
        AppRun::end(m_velmora);
        AppRun::releaseClipboard();
    }
};

QTEST_MAIN(TestAnnouncedCapture)
#include "tst_announcedcapture_x11.moc"
