#include "AppHome.h"
#include "AppRun.h"
#include "ClipboardItemEntity.h"
#include "DesktopSession.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int pollingIntervalMs = 500;
// Long enough for several polls: a change still unrecorded by then was dropped.
constexpr int dropWaitMs = 4 * pollingIntervalMs;

} // namespace

// Copies as a user would (xclip, and this process as the clipboard owner of
// a browser-like selection) while the real application runs in a temporary
// home, then reads what it stored.
class TestCaptureE2E : public QObject
{
    Q_OBJECT

private:
    AppHome m_home;
    QProcess m_velmora;

    // This process takes the clipboard with several formats at once, as a
    // browser or a password manager does. Its event loop must run (QTRY,
    // qWait) for the application to read them.
    static void ownClipboard(const QList<std::pair<QString, QByteArray>> &formats)
    {
        auto *mime = new QMimeData;
        for (const auto &[format, bytes] : formats)
            mime->setData(format, bytes);
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    }

    // The application's windows the user can see (tray icon and panel).
    [[nodiscard]] static bool trayIconShown()
    {
        for (const DesktopSession::ShownWindow &window : DesktopSession::shownWindows("velmora")) {
            if (window.geometry.width() <= 64 && window.geometry.height() <= 64)
                return true;
        }
        return false;
    }

    [[nodiscard]] static bool panelShown()
    {
        for (const DesktopSession::ShownWindow &window : DesktopSession::shownWindows("velmora")) {
            if (window.name == QLatin1String("Velmora") && window.geometry.width() >= 300)
                return true;
        }
        return false;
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
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (scripts/with-x-server)");
        QVERIFY2(!QStandardPaths::findExecutable("xclip").isEmpty(),
            "xclip is missing (scripts/install-deps)");
        QVERIFY(m_home.create());
        // Faster polling keeps the scenario short; everything else is the default.
        QVERIFY(
            m_home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));

        // On the clipboard before the start: never recorded.
        QVERIFY(xclipCopy("UTF8_STRING", "already there"));

        QVERIFY2(AppRun::launch(m_velmora, m_home, VELMORA_EXECUTABLE),
            qPrintable(m_velmora.errorString()));
        // The file appears when the store opens, its tables a moment later:
        // until then the count cannot be read (-1).
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), 0, 20000);
        // The tray icon is docked once the launch is done and monitoring runs.
        QTRY_VERIFY_WITH_TIMEOUT(trayIconShown(), 20000);
    }

    // A second launch hands over to the running one (which shows its panel)
    // and ends at once, so no copy is ever recorded twice.
    void secondLaunchHandsOverAndEnds()
    {
        QProcess second;
        second.setProcessEnvironment(m_home.environment());
        second.start(VELMORA_EXECUTABLE, {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(m_velmora.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(panelShown(), 10000);

        // Closed again.
        QProcess toggle;
        toggle.setProcessEnvironment(m_home.environment());
        toggle.start(VELMORA_EXECUTABLE, { "--toggle-panel" });
        QVERIFY(toggle.waitForFinished(20000));
        QCOMPARE(toggle.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!panelShown(), 10000);

        // The hand-over needs no display: a second launch makes no graphical
        // application before it has found the running one.
        QProcessEnvironment noDisplay = m_home.environment();
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            noDisplay.remove(name);
        QProcess blind;
        blind.setProcessEnvironment(noDisplay);
        blind.start(VELMORA_EXECUTABLE, { "--toggle-panel" });
        QVERIFY(blind.waitForFinished(20000));
        QCOMPARE(blind.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(panelShown(), 10000);
        // Options of the graphical application are still understood.
        QProcess withPlatform;
        withPlatform.setProcessEnvironment(m_home.environment());
        withPlatform.start(VELMORA_EXECUTABLE, { "-platform", "xcb", "--toggle-panel" });
        QVERIFY(withPlatform.waitForFinished(20000));
        QCOMPARE(withPlatform.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!panelShown(), 10000);
        // Nothing to wait for: a few polls on, the program no longer takes
        // its own window for the one the next copy comes from.
        QTest::qWait(dropWaitMs);
    }

    void recordsWhatTheUserCopies()
    {
        QCOMPARE(m_home.entryCount(), 0);

        QVERIFY(xclipCopy("UTF8_STRING", "hello from the e2e test"));
        QVERIFY2(recorded(1), qPrintable(entriesNow()));

        ownClipboard({ { "text/html", "<b>Bold</b> move" }, { "text/plain", "Bold move" } });
        QVERIFY2(recorded(2), qPrintable(entriesNow()));

        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        QVERIFY(xclipCopy("image/png", png));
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
        QVERIFY(xclipCopy("text/uri-list", uriList));
        QVERIFY2(recorded(4), qPrintable(entriesNow()));

        // A closed local port: nothing about this link leaves the machine.
        QVERIFY(xclipCopy("UTF8_STRING", "https://127.0.0.1:9/velmora-e2e"));
        QVERIFY2(recorded(5), qPrintable(entriesNow()));

        ownClipboard(
            { { "text/plain", "my secret password" }, { "x-kde-passwordManagerHint", "secret" } });
        QVERIFY2(dropped(5), qPrintable(entriesNow()));

        QVERIFY(xclipCopy("UTF8_STRING", "hello again"));
        QVERIFY2(recorded(6), qPrintable(entriesNow()));
        QVERIFY(xclipCopy("UTF8_STRING", "hello again"));
        QVERIFY2(dropped(6), qPrintable(entriesNow()));

        m_velmora.terminate();
        QVERIFY(m_velmora.waitForFinished(20000));
        QCOMPARE(m_velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_velmora.exitCode(), 0);

        // Read back through the store's own layer, never saving.
        const AppRun::Stored stored = AppRun::storedEntries(m_home);
        QVERIFY2(stored.read, qPrintable(stored.error));
        const QList<ClipboardItemEntity *> &items = stored.items;

        QStringList types;
        QStringList texts;
        for (const ClipboardItemEntity *item : items) {
            types.append(item->type());
            texts.append(item->textContent().value_or(QString()));
        }
        QCOMPARE(types, (QStringList { "text", "text", "image", "file", "link", "text" }));
        QCOMPARE(texts,
            (QStringList { "hello from the e2e test", "Bold move", "", "",
                "https://127.0.0.1:9/velmora-e2e", "hello again" }));

        QCOMPARE(items[0]->textSubType(), QString("plain"));
        QCOMPARE(items[1]->textSubType(), QString("formatted"));
        QCOMPARE(items[1]->textSubTypeFormat(), QString("html"));

        const ClipboardItemEntity &imageItem = *items[2];
        QCOMPARE(imageItem.imageWidth(), 64);
        QCOMPARE(imageItem.imageHeight(), 48);
        const QImage thumbnail
            = QImage::fromData(imageItem.imageThumbnail().value_or(QByteArray()), "PNG");
        QVERIFY(!thumbnail.isNull());
        QVERIFY(thumbnail.width() <= 180 && thumbnail.height() <= 180);
        const QString originalPath = imageItem.originalImagePath().value_or(QString());
        const QDir imagesFolder(m_home.dataFolder() + "/Images");
        QCOMPARE(QFileInfo(originalPath).absolutePath(), imagesFolder.absolutePath());
        QCOMPARE(QFileInfo(originalPath).fileName(),
            imageItem.id().toString(QUuid::WithoutBraces).toUpper() + "_original.png");
        QCOMPARE(QImage(originalPath).size(), QSize(64, 48));
        QCOMPARE(imagesFolder.entryList(QDir::Files),
            QStringList { QFileInfo(originalPath).fileName() });

        const std::optional<QList<QUrl>> urls = items[3]->fileURLList();
        QVERIFY(urls);
        QCOMPARE(*urls, (QList<QUrl> { QUrl::fromLocalFile(fileA), QUrl::fromLocalFile(fileB) }));

        QVERIFY(items[4]->linkURL().value_or(QString()).contains("127.0.0.1:9/velmora-e2e"));
    }

    void cleanupTestCase()
    {
        AppRun::end(m_velmora);
        AppRun::releaseClipboard();
    }
};

QTEST_MAIN(TestCaptureE2E)
#include "tst_capture_e2e_x11.moc"
