#include "BundleInfo.h"
#include "ClipboardItemEntity.h"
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

#include <sqlite3.h>

namespace {

constexpr int pollingIntervalMs = 500;
// Long enough for several polls: a change still unrecorded by then was dropped.
constexpr int dropWaitMs = 4 * pollingIntervalMs;
constexpr int captureTimeoutMs = 20000;

} // namespace

// Copies as a user would (xclip, and this process as the clipboard owner of
// a browser-like selection) while the real application runs in a temporary
// home, then reads what it stored.
class TestCaptureE2E : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QProcess m_velmora;
    QString m_dataFolder;

    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_root.filePath("home"));
        env.insert("XDG_DATA_HOME", m_root.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_root.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_root.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    [[nodiscard]] QString storePath() const { return m_dataFolder + "/default.store"; }

    // The number of stored entries, read on a read-only connection while the
    // application keeps writing through its own; -1 when it cannot be read.
    [[nodiscard]] qint64 entryCount() const
    {
        qint64 count = -1;
        sqlite3 *db = nullptr;
        const QByteArray uri = QUrl::fromLocalFile(storePath()).toEncoded() + "?mode=ro";
        if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ClipboardItemEntity", -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }

    // Another client takes the clipboard with one format.
    [[nodiscard]] static bool xclip(const QString &target, const QByteArray &bytes)
    {
        QProcess process;
        process.start("xclip", {"-selection", "clipboard", "-t", target, "-i"});
        if (!process.waitForStarted())
            return false;
        process.write(bytes);
        process.closeWriteChannel();
        // xclip hands the selection to a background copy of itself and ends.
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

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

    [[nodiscard]] QString entriesNow() const { return QStringLiteral("entries now: %1").arg(entryCount()); }

    // Whether the store reaches `count` entries in time (the event loop runs
    // meanwhile, so this process can serve its clipboard contents).
    [[nodiscard]] bool recorded(qint64 count) const
    {
        return QTest::qWaitFor([&] { return entryCount() == count; }, captureTimeoutMs);
    }

    // Whether the store still holds `count` entries after several polls.
    [[nodiscard]] bool dropped(qint64 count) const
    {
        QTest::qWait(dropWaitMs);
        return entryCount() == count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (run under xvfb-run)");
        QVERIFY2(!QStandardPaths::findExecutable("xclip").isEmpty(), "xclip is missing (scripts/install-deps)");
        QVERIFY(m_root.isValid());
        for (const char *folder : {"home", "data", "config", "runtime"})
            QVERIFY(QDir(m_root.path()).mkpath(folder));
        QVERIFY(QFile::setPermissions(m_root.filePath("runtime"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        const QString folderName = appDataFolderName(BundleInfo::mainBundleIdentifier());
        m_dataFolder = m_root.filePath("data/" + folderName);
        // Faster polling keeps the scenario short; everything else is the default.
        QVERIFY(QDir(m_root.path()).mkpath("config/" + folderName));
        QFile preferences(m_root.filePath("config/" + folderName + "/preferences.json"));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})");
        preferences.close();

        // On the clipboard before the start: never recorded.
        QVERIFY(xclip("UTF8_STRING", "already there"));

        m_velmora.setProcessEnvironment(environment());
        m_velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY2(m_velmora.waitForStarted(), qPrintable(m_velmora.errorString()));
        // The file appears when the store opens, its tables a moment later:
        // until then the count cannot be read (-1).
        QTRY_COMPARE_WITH_TIMEOUT(entryCount(), 0, 20000);
        // Let the launch finish and monitoring start.
        QTest::qWait(dropWaitMs);
    }

    // A second launch hands over to the running one (which shows its panel)
    // and ends at once, so no copy is ever recorded twice.
    void secondLaunchHandsOverAndEnds()
    {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(VELMORA_EXECUTABLE, {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(m_velmora.state(), QProcess::Running);

        // The panel it showed is now the active window: xclip has none, so
        // copies made while the panel is in front would count as the
        // application's own and be left out.
        QProcess toggle;
        toggle.setProcessEnvironment(environment());
        toggle.start(VELMORA_EXECUTABLE, {"--toggle-panel"});
        QVERIFY(toggle.waitForFinished(20000));
        QCOMPARE(toggle.exitCode(), 0);
        QTest::qWait(500);
    }

    void recordsWhatTheUserCopies()
    {
        QCOMPARE(entryCount(), 0);

        QVERIFY(xclip("UTF8_STRING", "hello from the e2e test"));
        QVERIFY2(recorded(1), qPrintable(entriesNow()));

        ownClipboard({{"text/html", "<b>Bold</b> move"}, {"text/plain", "Bold move"}});
        QVERIFY2(recorded(2), qPrintable(entriesNow()));

        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        QVERIFY(xclip("image/png", png));
        QVERIFY2(recorded(3), qPrintable(entriesNow()));

        const QString fileA = m_root.filePath("home/a report.txt");
        const QString fileB = m_root.filePath("home/b.txt");
        for (const QString &path : {fileA, fileB}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("content");
        }
        const QByteArray uriList = QUrl::fromLocalFile(fileA).toEncoded() + "\r\n" + QUrl::fromLocalFile(fileB).toEncoded() + "\r\n";
        QVERIFY(xclip("text/uri-list", uriList));
        QVERIFY2(recorded(4), qPrintable(entriesNow()));

        // A closed local port: nothing about this link leaves the machine.
        QVERIFY(xclip("UTF8_STRING", "https://127.0.0.1:9/velmora-e2e"));
        QVERIFY2(recorded(5), qPrintable(entriesNow()));

        ownClipboard({{"text/plain", "my secret password"}, {"x-kde-passwordManagerHint", "secret"}});
        QVERIFY2(dropped(5), qPrintable(entriesNow()));

        QVERIFY(xclip("UTF8_STRING", "hello again"));
        QVERIFY2(recorded(6), qPrintable(entriesNow()));
        QVERIFY(xclip("UTF8_STRING", "hello again"));
        QVERIFY2(dropped(6), qPrintable(entriesNow()));

        m_velmora.terminate();
        QVERIFY(m_velmora.waitForFinished(20000));
        QCOMPARE(m_velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_velmora.exitCode(), 0);

        // Read back through the store's own layer, never saving.
        ModelConfiguration configuration = ModelConfiguration::atPath(storePath());
        configuration.allowsSave = false;
        auto container = ModelContainer::create(historySchema(), configuration);
        QVERIFY2(container.hasValue(), qPrintable(container.hasValue() ? QString() : container.error().localizedDescription()));
        FetchDescriptor<ClipboardItemEntity> everything;
        everything.sortBy = {{"timestamp", Qt::AscendingOrder}};
        const auto fetched = (*container)->mainContext().fetch(everything);
        QVERIFY(fetched.hasValue());
        const QList<ClipboardItemEntity *> items = fetched.value();

        QStringList types;
        QStringList texts;
        for (const ClipboardItemEntity *item : items) {
            types.append(item->type());
            texts.append(item->textContent().value_or(QString()));
        }
        QCOMPARE(types, (QStringList{"text", "text", "image", "file", "link", "text"}));
        QCOMPARE(texts, (QStringList{"hello from the e2e test", "Bold move", "", "", "https://127.0.0.1:9/velmora-e2e", "hello again"}));

        QCOMPARE(items[0]->textSubType(), QString("plain"));
        QCOMPARE(items[1]->textSubType(), QString("formatted"));
        QCOMPARE(items[1]->textSubTypeFormat(), QString("html"));

        const ClipboardItemEntity &imageItem = *items[2];
        QCOMPARE(imageItem.imageWidth(), 64);
        QCOMPARE(imageItem.imageHeight(), 48);
        const QImage thumbnail = QImage::fromData(imageItem.imageThumbnail().value_or(QByteArray()), "PNG");
        QVERIFY(!thumbnail.isNull());
        QVERIFY(thumbnail.width() <= 180 && thumbnail.height() <= 180);
        const QString originalPath = imageItem.originalImagePath().value_or(QString());
        const QDir imagesFolder(m_dataFolder + "/Images");
        QCOMPARE(QFileInfo(originalPath).absolutePath(), imagesFolder.absolutePath());
        QCOMPARE(QFileInfo(originalPath).fileName(),
                 imageItem.id().toString(QUuid::WithoutBraces).toUpper() + "_original.png");
        QCOMPARE(QImage(originalPath).size(), QSize(64, 48));
        QCOMPARE(imagesFolder.entryList(QDir::Files), QStringList{QFileInfo(originalPath).fileName()});

        const std::optional<QList<QUrl>> urls = items[3]->fileURLList();
        QVERIFY(urls);
        QCOMPARE(*urls, (QList<QUrl>{QUrl::fromLocalFile(fileA), QUrl::fromLocalFile(fileB)}));

        QVERIFY(items[4]->linkURL().value_or(QString()).contains("127.0.0.1:9/velmora-e2e"));
    }

    void cleanupTestCase()
    {
        if (m_velmora.state() != QProcess::NotRunning) {
            m_velmora.terminate();
            if (!m_velmora.waitForFinished(10000))
                m_velmora.kill();
        }
        // Take the selection back so the last background xclip ends.
        if (QGuiApplication::clipboard()) {
            QGuiApplication::clipboard()->setText(QString());
            QGuiApplication::clipboard()->clear();
        }
    }
};

QTEST_MAIN(TestCaptureE2E)
#include "tst_capture_e2e_x11.moc"
