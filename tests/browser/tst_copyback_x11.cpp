// Copy-back on a real X11 clipboard: another client (xclip) reads each
// flavour the view model wrote, and a running monitor does not record the
// application's own copy.
#include "../store/HistoryServiceFixture.h"

#include "ClipboardViewModel.h"
#include "ExcludedAppsExcluding.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "NotificationCenter.h"
#include "SystemPasteboard.h"
#include "TestImages.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThreadPool>
#include <QtTest>
#include <memory>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

// Reports no application as excluded, so a count of zero captures can't come from the exclusion
// rule.
class NothingExcluded : public ExcludedAppsExcluding
{
public:
    bool isExcluded(const QString &) const override { return false; }
};

} // namespace

// Each test stores an entry, copies it back through the view model and then asks xclip, as a
// separate X client, what the clipboard offers. The monitor runs all the while and its callback
// counts what it would record. The fixture supplies the context, the history service and the image
// storage.
class CopyBackX11Test : public QObject, public HistoryServiceFixture
{
    Q_OBJECT

private:
    // The monitor reaches this object through a callback that dereferences the pointer, so it must
    // stay set as long as the monitor exists.
    std::unique_ptr<SystemPasteboard> m_pasteboard;
    std::unique_ptr<MonitoringPolicy> m_policy;
    NothingExcluded m_excluded;
    NotificationCenter m_center;
    std::unique_ptr<MonitoringService> m_monitor;
    std::unique_ptr<ClipboardViewModel> m_vm;
    // Number of times the monitor reported a clipboard change in the current test; init() sets it
    // back to zero.
    int m_captured = 0;

    // Inserts the entry at once but doesn't save it, so a test can set more fields on the returned
    // pointer before it calls save().
    ClipboardItemEntity *add(ItemType type, const std::optional<QString> &text)
    {
        auto *item = new ClipboardItemEntity(type);
        item->setTextContent(text);
        context().insert(item);
        return item;
    }

    void save() { QVERIFY(!context().save()); }

    // Runs `xclip -o` for a target while the event loop keeps serving the
    // selection: waiting in waitForFinished() would block the very thread
    // that has to answer xclip.
    static QByteArray readWithXclip(const QString &target)
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), { "-o", "-selection", "clipboard", "-t", target });
        if (!xclip.waitForStarted())
            return "<xclip did not start>";
        // Runs the event loop until xclip exits, for at most 10 seconds. After a timeout the
        // process is killed and waited for, and the marker text returned instead of data makes the
        // caller's comparison fail with a readable reason.
        if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
            xclip.kill();
            xclip.waitForFinished();
            return "<xclip timed out>";
        }
        return xclip.readAllStandardOutput();
    }

    // Copies back through the view model and checks that the monitor, which
    // is running, records nothing of it.
    void copyBack(ClipboardItemEntity *item)
    {
        // The view model takes the entry's id as a string, so the entry has to be saved before
        // this call.
        QVERIFY(m_vm->copyItem(ClipboardViewModel::idString(item->id())));
        // Right after the copy the monitor's last seen count must already equal the pasteboard's.
        // If it lagged behind, the next check would take our own write for a new change.
        QCOMPARE(m_monitor->lastChangeCount(), m_pasteboard->changeCount());
        // Qt's own notice of our write arrives later; give it time, then poll.
        QTest::qWait(300);
        m_monitor->checkForChanges();
        QCOMPARE(m_captured, 0);
    }

private Q_SLOTS:
    // The order matters: the fixture comes first because the view model uses its service and image
    // storage, and the pasteboard exists before the monitor can ask for it. The callback is
    // installed before monitoring starts, so no report goes uncounted.
    void init()
    {
        setUpHistoryService();
        m_pasteboard = std::make_unique<SystemPasteboard>();
        m_policy = std::make_unique<MonitoringPolicy>();
        // The type detector is left empty and the application lookup finds nothing, so captures
        // don't depend on which window is active.
        m_monitor = std::make_unique<MonitoringService>(
            *m_policy, m_excluded, [this]() -> Pasteboard & { return *m_pasteboard; },
            MonitoringService::TypeDetector {}, [] { return std::optional<DetectedAppInfo>(); },
            &m_center);
        m_captured = 0;
        m_monitor->setOnClipboardChanged(
            [this](const PasteboardSnapshot &, ItemType, const std::optional<DetectedAppInfo> &) {
                ++m_captured;
            });
        m_monitor->startMonitoring();
        m_vm = std::make_unique<ClipboardViewModel>(*m_service, *m_monitor, *m_images);
    }

    // Tears down in the reverse order of use: the view model was built on the monitor, and the
    // monitor on the policy and the pasteboard. Resetting an already empty m_vm does nothing,
    // which the test that closes the view model early relies on.
    void cleanup()
    {
        m_vm.reset();
        m_monitor.reset();
        m_policy.reset();
        m_pasteboard.reset();
        tearDownHistoryService();
    }

    void textWithHtml()
    {
        ClipboardItemEntity *item = add(ItemType::text, QStringLiteral("Hi there, 세계"));
        item->setTextSubType(QStringLiteral("formatted"));
        item->setTextSubTypeFormat(QStringLiteral("html"));
        item->setTextRichContent(QByteArray("<p>Hi <b>there</b>, 세계</p>"));
        save();
        copyBack(item);
        QCOMPARE(
            readWithXclip(QStringLiteral("text/html")), QByteArray("<p>Hi <b>there</b>, 세계</p>"));
        // The plain text must be offered under both the X11 name and the MIME name, since other
        // clients may ask for either.
        QCOMPARE(QString::fromUtf8(readWithXclip(QStringLiteral("UTF8_STRING"))),
            QStringLiteral("Hi there, 세계"));
        QCOMPARE(QString::fromUtf8(readWithXclip(QStringLiteral("text/plain"))),
            QStringLiteral("Hi there, 세계"));
    }

    void files()
    {
        // The space in the first name checks the encoding: it has to reach the other client as
        // %20.
        const QList<QUrl> urls { QUrl::fromLocalFile(QStringLiteral("/tmp/one file.txt")),
            QUrl::fromLocalFile(QStringLiteral("/home/u/Folder")) };
        ClipboardItemEntity *item = add(ItemType::file, std::nullopt);
        QJsonArray array;
        for (const QUrl &url : urls)
            array.append(QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded)));
        item->setFileURLs(QJsonDocument(array).toJson(QJsonDocument::Compact));
        save();
        copyBack(item);
        const QByteArray uriList = readWithXclip(QStringLiteral("text/uri-list"));
        // The list separates its entries with CR LF. Skipping empty parts accepts a line break
        // after the last entry as well.
        QCOMPARE(QString::fromUtf8(uriList).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
            (QStringList { "file:///tmp/one%20file.txt", "file:///home/u/Folder" }));
        // Compared as exact bytes: the word copy, then one URL per line, with no line break at the
        // end.
        QCOMPARE(readWithXclip(QStringLiteral("x-special/gnome-copied-files")),
            QByteArray("copy\nfile:///tmp/one%20file.txt\nfile:///home/u/Folder"));
    }

    void imageFromItsFile()
    {
        const QByteArray png = testPng(64, 48, QColor(200, 30, 90));
        ClipboardItemEntity *item = add(ItemType::image, QStringLiteral("[Image]"));
        const QString path = m_images->storageURL() + QLatin1Char('/')
            + ImageStorageService::originalImageFileName(item->id());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        item->setOriginalImagePath(path);
        // The thumbnail is 18 by 18 and the file holds a 64 by 48 picture, so equal bytes at the
        // end show that the file was offered and not the thumbnail.
        item->setImageThumbnail(testPng(18, 18));
        save();
        copyBack(item);
        QCOMPARE(readWithXclip(QStringLiteral("image/png")), png);
    }

    // The window (and its view model) closed while the image file is read:
    // nothing is written back.
    void imageReadOutlivingItsViewModelIsDropped()
    {
        ClipboardItemEntity *item = add(ItemType::image, QStringLiteral("[Image]"));
        const QString path = m_images->storageURL() + QLatin1Char('/')
            + ImageStorageService::originalImageFileName(item->id());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(testPng(2000, 1500, QColor(20, 130, 90)));
        file.close();
        item->setOriginalImagePath(path);
        item->setImageThumbnail(testPng(18, 18));
        save();
        const qint64 before = m_pasteboard->changeCount();
        QVERIFY(m_vm->copyItem(ClipboardViewModel::idString(item->id())));
        // Destroys the view model straight after the copy was requested, before the event loop has
        // run again.
        m_vm.reset();
        // Waiting for the pool blocks this thread, so anything a worker posted back is delivered
        // only by the two calls that follow. Without them an unwanted late write could come after
        // the comparison and go unnoticed.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(m_pasteboard->changeCount(), before);
        QCOMPARE(m_captured, 0);
    }

    // The counterpart to the zero counts in copyBack(): it shows that the same monitor does report
    // a change made by another client, even just after one of our own.
    void anotherClientIsStillCaptured()
    {
        ClipboardItemEntity *item = add(ItemType::text, QStringLiteral("ours"));
        save();
        copyBack(item);
        QProcess xclip;
        // The quiet option keeps xclip in the foreground, so this QProcess remains the owner of
        // the selection and can be killed at the end.
        xclip.start(QStringLiteral("xclip"),
            { "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i" });
        QVERIFY(xclip.waitForStarted());
        xclip.write("theirs");
        // xclip reads its input up to the end before it offers the selection, so the channel has
        // to be closed.
        xclip.closeWriteChannel();
        // The running monitor checks when X11 announces the change and reads
        // another client's contents off the main thread.
        QTRY_COMPARE(m_captured, 1);
        xclip.kill();
        xclip.waitForFinished();
    }
};

QTEST_MAIN(CopyBackX11Test)
#include "tst_copyback_x11.moc"
