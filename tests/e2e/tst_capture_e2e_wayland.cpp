#include "AppHome.h"
#include "AppRun.h"
#include "ClipboardItemEntity.h"
#include "DesktopSession.h"
#include "SharedModelContainer.h"
#include "WaylandPasteboard.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>
#include <memory>

namespace {

constexpr int pollingIntervalMs = 1500;
// Long enough for several polls: a change still unrecorded by then was dropped.
constexpr int dropWaitMs = 4 * pollingIntervalMs;

} // namespace

// Copies made by native Wayland clients (wl-copy, and this process through
// the compositor's data control) while no window has the focus, with the
// real application running in a temporary home; then what it stored. Runs
// inside a headless compositor (scripts/with-wayland) and, for the
// application's own windows, an X server.
class TestCaptureE2EWayland : public QObject
{
    Q_OBJECT

private:
    AppHome m_home;
    QProcess m_velmora;
    QList<std::shared_ptr<QProcess>> m_copies;
    std::unique_ptr<WaylandPasteboard> m_clipboard;

    // wl-copy serves `bytes` until another client takes the selection; the
    // copy is made once this process has seen it.
    bool wlCopy(const QString &mimeType, const QByteArray &bytes)
    {
        const qint64 count = m_clipboard->changeCount();
        auto process = std::make_shared<QProcess>();
        process->start("wl-copy", { "--foreground", "--type", mimeType });
        if (!process->waitForStarted())
            return false;
        process->write(bytes);
        process->closeWriteChannel();
        m_copies.append(process);
        return QTest::qWaitFor([&] { return m_clipboard->changeCount() > count; }, 10000);
    }

    [[nodiscard]] QString entriesNow() const { return AppRun::entriesNow(m_home); }
    [[nodiscard]] bool recorded(qint64 count) const { return AppRun::recorded(m_home, count); }
    // Whether the store still holds `count` entries after several polls.
    [[nodiscard]] bool dropped(qint64 count) const
    {
        return AppRun::stayedAt(m_home, count, dropWaitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a Wayland compositor and an X server (scripts/with-wayland, "
                  "scripts/with-x-server)");
        m_clipboard = std::make_unique<WaylandPasteboard>();
        QVERIFY2(m_clipboard->isConnected(), "the compositor offers no data control");
        QVERIFY(m_home.create());
        QVERIFY(
            m_home.writePreferences(R"({"pollingInterval": 1.5, "hasCompletedOnboarding": true})"));

        // On the clipboard before the start: never recorded.
        QVERIFY(wlCopy("text/plain", "already there"));

        QVERIFY2(AppRun::launch(m_velmora, m_home, VELMORA_EXECUTABLE),
            qPrintable(m_velmora.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), 0, 20000);
        QVERIFY2(dropped(0), qPrintable(entriesNow()));
    }

    void recordsWhatWaylandClientsCopy()
    {
        QVERIFY(wlCopy("text/plain;charset=utf-8", "hello from Wayland"));
        QVERIFY2(recorded(1), qPrintable(entriesNow()));

        PasteboardContents html;
        html.string = QStringLiteral("Bold move");
        html.html = QByteArray("<b>Bold</b> move");
        m_clipboard->write(html);
        QVERIFY2(recorded(2), qPrintable(entriesNow()));

        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        QVERIFY(wlCopy("image/png", png));
        QVERIFY2(recorded(3), qPrintable(entriesNow()));

        const QString fileA = m_home.filePath("home/a report.txt");
        const QString fileB = m_home.filePath("home/b.txt");
        for (const QString &path : { fileA, fileB }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("content");
        }
        const QByteArray uriList = QUrl::fromLocalFile(fileA).toEncoded() + "\r\n"
            + QUrl::fromLocalFile(fileB).toEncoded() + "\r\n";
        QVERIFY(wlCopy("text/uri-list", uriList));
        QVERIFY2(recorded(4), qPrintable(entriesNow()));
        // Each copy once.
        QVERIFY2(dropped(4), qPrintable(entriesNow()));

        // Copies closer together than the polling interval: each one is
        // taken when the compositor announces it, none is lost to the next.
        for (const char *text : { "quick one", "quick two", "quick three" }) {
            QVERIFY(wlCopy("text/plain;charset=utf-8", text));
            QTest::qWait(100);
        }
        QVERIFY2(recorded(7), qPrintable(entriesNow()));
        QVERIFY2(dropped(7), qPrintable(entriesNow()));

        m_velmora.terminate();
        QVERIFY(m_velmora.waitForFinished(20000));
        QCOMPARE(m_velmora.exitCode(), 0);

        const AppRun::Stored stored = AppRun::storedEntries(m_home);
        QVERIFY2(stored.read, qPrintable(stored.error));
        const QList<ClipboardItemEntity *> &items = stored.items;

        QStringList types;
        QStringList texts;
        for (const ClipboardItemEntity *item : items) {
            types.append(item->type());
            texts.append(item->textContent().value_or(QString()));
        }
        QCOMPARE(types, (QStringList { "text", "text", "image", "file", "text", "text", "text" }));
        QCOMPARE(texts,
            (QStringList { "hello from Wayland", "Bold move", "", "", "quick one", "quick two",
                "quick three" }));
        QCOMPARE(items[1]->textSubTypeFormat(), QString("html"));
        QCOMPARE(QImage(items[2]->originalImagePath().value_or(QString())).size(), QSize(64, 48));
        QCOMPARE(items[3]->fileURLList(),
            (std::optional<QList<QUrl>>(
                QList<QUrl> { QUrl::fromLocalFile(fileA), QUrl::fromLocalFile(fileB) })));
    }

    // While the panel (an X11 window beside the compositor) has the keyboard,
    // a windowless Wayland client copies: the copy is recorded, with no
    // source application.
    void recordsWhileThePanelHasTheFocus()
    {
        QVERIFY2(AppRun::launch(m_velmora, m_home, VELMORA_EXECUTABLE),
            qPrintable(m_velmora.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), 7, 20000);
        // The tray icon is docked once the launch is done and the running
        // program answers a second launch.
        const auto trayIconShown = [] {
            for (const DesktopSession::ShownWindow &window :
                DesktopSession::shownWindows("velmora")) {
                if (window.geometry.width() <= 64 && window.geometry.height() <= 64)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(trayIconShown(), 20000);
        QProcess toggle;
        toggle.setProcessEnvironment(m_home.environment());
        toggle.start(VELMORA_EXECUTABLE, { "--toggle-panel" });
        QVERIFY(toggle.waitForFinished(20000));
        QCOMPARE(toggle.exitCode(), 0);
        const auto panelFocused = [] {
            const QString focused = DesktopSession::focusedWindow();
            for (const DesktopSession::ShownWindow &window :
                DesktopSession::shownWindows("velmora")) {
                if (window.id == focused && window.geometry.width() >= 300)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(panelFocused(), 20000);

        QVERIFY(wlCopy("text/plain;charset=utf-8", "screenshot path"));
        QVERIFY2(recorded(8), qPrintable(entriesNow()));

        m_velmora.terminate();
        QVERIFY(m_velmora.waitForFinished(20000));
        QCOMPARE(m_velmora.exitCode(), 0);
        const AppRun::Stored stored = AppRun::storedEntries(m_home);
        QVERIFY2(stored.read, qPrintable(stored.error));
        QCOMPARE(stored.items.size(), 8);
        QCOMPARE(stored.items.last()->textContent(), std::optional<QString>("screenshot path"));
        QVERIFY(!stored.items.last()->sourceAppInfo());
    }

    void cleanupTestCase()
    {
        AppRun::end(m_velmora);
        for (const auto &process : std::as_const(m_copies)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_clipboard.reset();
    }
};

QTEST_MAIN(TestCaptureE2EWayland)
#include "tst_capture_e2e_wayland.moc"
