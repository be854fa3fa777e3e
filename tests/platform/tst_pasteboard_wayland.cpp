#include "BundleInfo.h"
#include "PasteboardReading.h"
#include "PasteboardTypes.h"
#include "WaylandFrontmostApplication.h"
#include "WaylandPasteboard.h"

#include "FakeDesktopEntryIndex.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QWindow>
#include <QtTest>
#include <csignal>
#include <memory>
#include <thread>

#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

// Runs inside a headless wlroots compositor (scripts/with-wayland), with
// wl-clipboard's wl-copy and wl-paste as the other clients.
namespace {

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

QByteArray testPng()
{
    QImage image(7, 5, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    image.setPixelColor(3, 2, Qt::red);
    return pngOf(image);
}

// Run as a second process on the Wayland platform, this binary shows a
// native Wayland window whose app_id is APPID:
//   tst_pasteboard_wayland --wayland-window APPID
// It prints "ready" once the window is exposed and runs until it is stopped.
const char windowArgument[] = "--wayland-window";

class PlainWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan);
    }
    void exposeEvent(QExposeEvent *event) override
    {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !m_ready) {
            m_ready = true;
            fputs("ready\n", stdout);
            fflush(stdout);
        }
    }

private:
    bool m_ready = false;
};

int showWaylandWindow(int argc, char **argv)
{
    QGuiApplication::setDesktopFileName(QString::fromUtf8(argv[2]));
    QGuiApplication app(argc, argv);
    PlainWindow window;
    window.resize(320, 200);
    window.show();
    return app.exec();
}

// Run as a second process, this binary holds the selection with
// "text/plain" and takes its time over every read:
//   tst_pasteboard_wayland --stalled-owner silent|trickle|flood|late|halting|many-N [MS]
// "silent" writes nothing at all, "trickle" one byte every 100 ms without
// end, "flood" as much as the reader takes without end. "late" writes
// pausedText("late") after a pause of MS ms, "halting" pausedText("halting")
// in two parts with a pause of MS ms between them, as an application that
// encodes while it writes; both then close their end. With "many-N" it offers
// N formats of its own making and "text/plain" last, and hands over "text
// among many" whole. It prints "ready" once it holds the selection and quits
// when it loses it.
const char stalledOwnerArgument[] = "--stalled-owner";

QList<QByteArray> pausedParts(const QByteArray &mode)
{
    if (mode == "late")
        return { "written after a pause" };
    return { "written ", "in two parts" };
}

QByteArray pausedText(const QByteArray &mode)
{
    return pausedParts(mode).join();
}

void writePaused(int fd, const QByteArray &mode, int pauseMs)
{
    const QList<QByteArray> parts = pausedParts(mode);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0 || mode == "late")
            usleep(useconds_t(pauseMs) * 1000);
        [[maybe_unused]] const ssize_t n
            = ::write(fd, parts[i].constData(), size_t(parts[i].size()));
    }
    ::close(fd);
}

int serveStalled(int argc, char **argv)
{
    const bool trickle = qstrcmp(argv[2], "trickle") == 0;
    const bool flood = qstrcmp(argv[2], "flood") == 0;
    const bool paused = qstrcmp(argv[2], "late") == 0 || qstrcmp(argv[2], "halting") == 0;
    const int many = qstrncmp(argv[2], "many-", 5) == 0 ? atoi(argv[2] + 5) : -1;
    signal(SIGPIPE, SIG_IGN);
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return 2;
    struct Globals
    {
        wl_seat *seat = nullptr;
        zwlr_data_control_manager_v1 *manager = nullptr;
        QList<int> readers;
        QByteArray pausedMode;
        int pauseMs = 0;
    } globals;
    if (paused) {
        globals.pausedMode = argv[2];
        globals.pauseMs = argc >= 4 ? atoi(argv[3]) : 0;
    }
    static const wl_registry_listener registryListener {
        [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
            auto *globals = static_cast<Globals *>(data);
            if (!strcmp(interface, wl_seat_interface.name) && !globals->seat)
                globals->seat = static_cast<wl_seat *>(
                    wl_registry_bind(registry, name, &wl_seat_interface, 1));
            else if (!strcmp(interface, zwlr_data_control_manager_v1_interface.name))
                globals->manager = static_cast<zwlr_data_control_manager_v1 *>(
                    wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.manager)
        return 3;
    zwlr_data_control_device_v1 *device
        = zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
    zwlr_data_control_source_v1 *source
        = zwlr_data_control_manager_v1_create_data_source(globals.manager);
    static const zwlr_data_control_source_v1_listener sourceListener {
        [](void *data, zwlr_data_control_source_v1 *, const char *, int32_t fd) {
            auto *globals = static_cast<Globals *>(data);
            if (!globals->pausedMode.isEmpty())
                std::thread(writePaused, fd, globals->pausedMode, globals->pauseMs).detach();
            else
                globals->readers.append(fd); // kept open, never finished
        },
        [](void *, zwlr_data_control_source_v1 *) { _exit(0); },
    };
    static const zwlr_data_control_source_v1_listener servingListener {
        [](void *, zwlr_data_control_source_v1 *, const char *mimeType, int32_t fd) {
            if (!strcmp(mimeType, "text/plain")) {
                [[maybe_unused]] const ssize_t n = ::write(fd, "text among many", 15);
            }
            ::close(fd);
        },
        [](void *, zwlr_data_control_source_v1 *) { _exit(0); },
    };
    zwlr_data_control_source_v1_add_listener(
        source, many >= 0 ? &servingListener : &sourceListener, &globals);
    for (int i = 0; i < many; ++i) {
        // Names that differ at once: the compositor compares each with all
        // before it.
        zwlr_data_control_source_v1_offer(
            source, (QByteArray::number(i) + "/x-velmora-format").constData());
        if (i % 100 == 99 && wl_display_roundtrip(display) < 0) // the compositor keeps up
            return 5;
    }
    zwlr_data_control_source_v1_offer(source, "text/plain");
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    fputs("ready\n", stdout);
    fflush(stdout);
    for (;;) {
        wl_display_flush(display);
        pollfd fd { wl_display_get_fd(display), POLLIN, 0 };
        const int wait = flood && !globals.readers.isEmpty() ? 0 : 100;
        if (::poll(&fd, 1, wait) > 0 && wl_display_dispatch(display) < 0)
            return 4;
        if (trickle) {
            for (const int reader : std::as_const(globals.readers))
                [[maybe_unused]] const ssize_t n = ::write(reader, "x", 1);
        }
        if (flood) {
            static const QByteArray block(1024 * 1024, 'x');
            for (qsizetype i = globals.readers.size() - 1; i >= 0; --i) {
                // Blocks until the reader takes it; a reader gone is let go.
                if (::write(globals.readers[i], block.constData(), size_t(block.size())) < 0) {
                    ::close(globals.readers[i]);
                    globals.readers.removeAt(i);
                }
            }
        }
    }
}

} // namespace

Q_DECLARE_METATYPE(PasteboardReading::Status)

class TestPasteboardWayland : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WaylandPasteboard> m_pasteboard;
    QList<std::shared_ptr<QProcess>> m_copies;
    int m_announced = 0;

    // Puts `bytes` on the clipboard as `mimeType` with wl-copy, which keeps
    // serving them until another client takes the selection.
    void copy(const QString &mimeType, const QByteArray &bytes)
    {
        auto process = std::make_shared<QProcess>();
        process->start("wl-copy", { "--foreground", "--type", mimeType });
        QVERIFY2(process->waitForStarted(), "wl-copy did not start");
        process->write(bytes);
        process->closeWriteChannel();
        m_copies.append(process);
    }

    QByteArray paste(const QString &mimeType)
    {
        QProcess process;
        process.start("wl-paste", { "--no-newline", "--type", mimeType });
        if (!process.waitForFinished(10000))
            return "(wl-paste did not finish)";
        return process.readAllStandardOutput();
    }

    // Waits until the change count has reached `count`.
    bool waitForCount(qint64 count)
    {
        return QTest::qWaitFor([&] { return m_pasteboard->changeCount() >= count; }, 10000);
    }

    // Starts this binary as a slow owner (see serveStalled) and waits until
    // `reader` has seen its selection.
    void takeSelectionSlowly(WaylandPasteboard &reader, const QStringList &arguments)
    {
        const qint64 before = reader.changeCount();
        auto process = std::make_shared<QProcess>();
        process->start(QCoreApplication::applicationFilePath(),
            QStringList { stalledOwnerArgument } + arguments);
        QVERIFY(process->waitForStarted());
        m_copies.append(process);
        QVERIFY(QTest::qWaitFor(
            [&] { return process->canReadLine() || process->state() != QProcess::Running; },
            10000));
        QCOMPARE(process->readLine().trimmed(), QByteArray("ready"));
        QTRY_COMPARE(reader.changeCount(), before + 1);
    }

    PasteboardSnapshot readAll(QList<PasteboardFlavour> flavours)
    {
        auto reading = m_pasteboard->read();
        if (!QCoro::waitFor(reading->loadTypes()))
            return PasteboardSnapshot(PasteboardSnapshot::Data {});
        if (!QCoro::waitFor(reading->load(flavours)))
            return PasteboardSnapshot(PasteboardSnapshot::Data {});
        return reading->snapshot();
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs a Wayland compositor: run through scripts/with-wayland");
        m_pasteboard = std::make_unique<WaylandPasteboard>();
        QVERIFY2(m_pasteboard->isConnected(), "the compositor offers no data control");
    }

    void init()
    {
        m_announced = 0;
        m_pasteboard->setChangeAnnouncedHandler([this] { ++m_announced; });
    }

    void cleanup()
    {
        // The wl-copy still serving goes; its departure is seen before the
        // next test starts.
        const qint64 count = m_pasteboard->changeCount();
        bool serving = false;
        for (const auto &process : std::as_const(m_copies)) {
            if (process->state() != QProcess::NotRunning) {
                serving = true;
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_copies.clear();
        if (serving)
            QVERIFY(waitForCount(count + 1));
    }

    void cleanupTestCase() { m_pasteboard.reset(); }

    void prefersTheStandardProtocol()
    {
        // sway 1.7 offers only the wlroots one; a newer compositor offers
        // both, and then the standard one is used.
        QVERIFY(m_pasteboard->protocolName() == QLatin1String("ext_data_control_manager_v1")
            || m_pasteboard->protocolName() == QLatin1String("zwlr_data_control_manager_v1"));
    }

    void foldsX11TextNames_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QStringList>("sources");

        QTest::newRow("wl-copy text") << QStringList { "text/plain", "text/plain;charset=utf-8",
            "TEXT", "STRING", "UTF8_STRING" }
                                      << QStringList { "text/plain", "text/plain;charset=utf-8" }
                                      << QStringList { "text/plain", "text/plain;charset=utf-8" };
        QTest::newRow("UTF8_STRING only")
            << QStringList { "UTF8_STRING", "STRING" } << QStringList { "text/plain" }
            << QStringList { "UTF8_STRING" };
        QTest::newRow("STRING only")
            << QStringList { "STRING", "text/html" } << QStringList { "text/plain", "text/html" }
            << QStringList { "STRING", "text/html" };
        QTest::newRow("image") << QStringList { "image/png", "TARGETS" }
                               << QStringList { "image/png", "TARGETS" }
                               << QStringList { "image/png", "TARGETS" };
    }

    void foldsX11TextNames()
    {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, formats);
        QFETCH(QStringList, sources);
        QStringList gotFormats;
        QStringList gotSources;
        for (const auto &[format, source] : waylandClipboardFormats(offered)) {
            gotFormats.append(format);
            gotSources.append(source.mimeType);
            QCOMPARE(source.latin1, source.mimeType == QLatin1String("STRING"));
        }
        QCOMPARE(gotFormats, formats);
        QCOMPARE(gotSources, sources);
    }

    void recordsEachCopyOnce_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<PasteboardFlavour>>("flavours");

        QTest::newRow("text") << "text/plain;charset=utf-8" << QByteArray("Grüße, 세계 ✓\nline two")
                              << NSPasteboardTypeString << QList { PasteboardFlavour::string };
        QTest::newRow("png") << "image/png" << testPng() << NSPasteboardTypePNG
                             << QList { PasteboardFlavour::image };
        QTest::newRow("file list")
            << "text/uri-list" << QByteArray("file:///tmp/a%20b.txt\r\nfile:///tmp/c.png\r\n")
            << URIListMimeType << QList { PasteboardFlavour::urls };
    }

    void recordsEachCopyOnce()
    {
        QFETCH(QString, mimeType);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QFETCH(QList<PasteboardFlavour>, flavours);

        const qint64 before = m_pasteboard->changeCount();
        copy(mimeType, bytes);
        QVERIFY(waitForCount(before + 1));
        QCOMPARE(m_announced, 1);

        const PasteboardSnapshot snapshot = readAll(flavours);
        QVERIFY2(snapshot.types().contains(type), qPrintable(snapshot.types().join(u',')));
        if (type == NSPasteboardTypeString)
            QCOMPARE(snapshot.string(), QString::fromUtf8(bytes));
        else if (type == NSPasteboardTypePNG)
            QCOMPARE(snapshot.data(NSPasteboardTypePNG), std::optional<QByteArray>(bytes));
        else
            QCOMPARE(snapshot.urls(),
                (QList<QUrl> { QUrl("file:///tmp/a%20b.txt"), QUrl("file:///tmp/c.png") }));

        // Once: the next change is the next copy, nothing in between.
        copy("text/plain", "marker");
        QVERIFY(waitForCount(before + 2));
        QCOMPARE(m_pasteboard->string(), QString("marker"));
        QCOMPARE(m_pasteboard->changeCount(), before + 2);
        QCOMPARE(m_announced, 2);
    }

    void readsSeveralFlavoursOfOneCopy()
    {
        // Another data-control client offering HTML with its text.
        auto other = std::make_unique<WaylandPasteboard>();
        QVERIFY(other->isConnected());
        const qint64 before = m_pasteboard->changeCount();
        PasteboardContents contents;
        contents.string = QStringLiteral("bold move");
        contents.html = QByteArray("<b>bold</b> move");
        other->write(contents);
        QVERIFY(waitForCount(before + 1));

        const PasteboardSnapshot snapshot
            = readAll({ PasteboardFlavour::string, PasteboardFlavour::html });
        QVERIFY(snapshot.types().contains(NSPasteboardTypeString));
        QVERIFY(snapshot.types().contains(NSPasteboardTypeHTML));
        QCOMPARE(snapshot.string(), QString("bold move"));
        QCOMPARE(
            snapshot.data(NSPasteboardTypeHTML), std::optional<QByteArray>("<b>bold</b> move"));
        QCOMPARE(m_pasteboard->changeCount(), before + 1);

        // Its selection goes with it.
        other.reset();
        QVERIFY(waitForCount(before + 2));
        QVERIFY(m_pasteboard->types().isEmpty());
    }

    void recordsCopiesInQuickSuccession()
    {
        // Copies 100 ms apart; each is read as soon as it is announced, as
        // the monitor does, before the next one replaces it.
        QStringList seen;
        QList<qint64> latencies;
        const qint64 before = m_pasteboard->changeCount();
        for (int i = 1; i <= 3; ++i) {
            QElapsedTimer sinceCopy;
            sinceCopy.start();
            copy("text/plain", QByteArray("copy ") + QByteArray::number(i));
            QVERIFY(QTest::qWaitFor([&] { return m_announced == i; }, 10000));
            latencies.append(sinceCopy.nsecsElapsed() / 1000);
            const PasteboardSnapshot snapshot = readAll({ PasteboardFlavour::string });
            seen.append(snapshot.string().value_or(QString()));
            if (i < 3)
                QTest::qWait(int(std::max<qint64>(0, 100 - sinceCopy.elapsed())));
        }
        QCOMPARE(seen, (QStringList { "copy 1", "copy 2", "copy 3" }));
        QCOMPARE(m_pasteboard->changeCount(), before + 3);
        qInfo() << "microseconds from starting wl-copy to the announcement:" << latencies;
    }

    void ownerLeavingIsAChange()
    {
        const qint64 start = m_pasteboard->changeCount();
        copy("text/plain", "short-lived");
        QVERIFY(waitForCount(start + 1));
        const qint64 before = m_pasteboard->changeCount();
        m_copies.last()->kill();
        QVERIFY(m_copies.last()->waitForFinished(5000));
        QVERIFY(waitForCount(before + 1));
        QVERIFY(m_pasteboard->types().isEmpty());
    }

    void copyBackIsServedByteForByte()
    {
        PasteboardContents contents;
        contents.string = QStringLiteral("héllo ✓ 世界");
        contents.html = QByteArray("<p>héllo</p>");
        contents.urls
            = { QUrl::fromLocalFile("/tmp/one file.txt"), QUrl::fromLocalFile("/tmp/two.png") };
        contents.png = testPng();
        const qint64 before = m_pasteboard->changeCount();
        m_pasteboard->write(contents);
        QCOMPARE(m_pasteboard->changeCount(), before + 1);

        QProcess list;
        list.start("wl-paste", { "--list-types" });
        QVERIFY(list.waitForFinished(10000));
        const QStringList offered
            = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        for (const auto &[format, bytes] : pasteboardFormatsForContents(contents)) {
            QVERIFY2(offered.contains(format), qPrintable(format));
            QCOMPARE(paste(format), bytes);
        }
        QCOMPARE(paste("text/plain;charset=utf-8"), contents.string->toUtf8());
        QCOMPARE(paste("image/png"), contents.png);
        // Our reads of our own selection are answered from our own data.
        QCOMPARE(m_pasteboard->string(), contents.string);

        // Until another client takes the selection: that one is counted,
        // our own write only once.
        copy("text/plain", "someone else");
        QVERIFY(waitForCount(before + 2));
        QCOMPARE(m_pasteboard->changeCount(), before + 2);
        QCOMPARE(m_announced, 1);
        QTRY_COMPARE(m_pasteboard->string(), QString("someone else"));
    }

    void writingNothingLeavesTheClipboardEmpty()
    {
        const qint64 start = m_pasteboard->changeCount();
        copy("text/plain", "to be cleared");
        QVERIFY(waitForCount(start + 1));
        m_pasteboard->write(PasteboardContents {});
        QVERIFY(m_pasteboard->types().isEmpty());
        // wl-copy quits once it no longer holds the selection.
        QVERIFY(m_copies.last()->waitForFinished(10000));
        QProcess list;
        list.start("wl-paste", { "--list-types" });
        QVERIFY(list.waitForFinished(10000));
        QCOMPARE(list.readAllStandardOutput().trimmed(), QByteArray());
    }

    void readsEndAtTheirDeadlines_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<PasteboardReading::Status>("status");

        QTest::newRow("owner sends nothing") << "silent"
                                             << "" << PasteboardReading::Status::timedOut;
        QTest::newRow("owner never finishes") << "trickle"
                                              << "" << PasteboardReading::Status::timedOut;
        QTest::newRow("owner sends without end") << "flood"
                                                 << "" << PasteboardReading::Status::tooLarge;
        QTest::newRow("another copy") << "silent"
                                      << "copy" << PasteboardReading::Status::ownerChanged;
        QTest::newRow("cancelled") << "silent"
                                   << "cancel" << PasteboardReading::Status::cancelled;
        // A copy-back waits for no read.
        QTest::newRow("our own write") << "silent"
                                       << "write" << PasteboardReading::Status::ownerChanged;
    }

    void readsEndAtTheirDeadlines()
    {
        QFETCH(QString, owner);
        QFETCH(QString, meanwhile);
        QFETCH(PasteboardReading::Status, status);
        if (m_pasteboard->protocolName() != QLatin1String("zwlr_data_control_manager_v1"))
            QSKIP("the stalled owner speaks wlr-data-control");

        // An owner that sends without end has the time to reach the limit.
        const auto changeTimeout
            = std::chrono::milliseconds(owner == QLatin1String("flood") ? 30000 : 1500);
        WaylandPasteboard reader({}, { .changeTimeout = changeTimeout });
        QVERIFY(reader.isConnected());
        takeSelectionSlowly(reader, { owner });
        if (QTest::currentTestFailed())
            return;

        // The type list comes with the offer; the text never comes whole.
        auto reading = reader.read();
        QVERIFY(QCoro::waitFor(reading->loadTypes()));
        QVERIFY(reading->isOffered(PasteboardFlavour::string));
        if (meanwhile == QLatin1String("copy"))
            QTimer::singleShot(100, this, [this] { copy("text/plain", "newer"); });
        else if (meanwhile == QLatin1String("cancel"))
            QTimer::singleShot(100, this, [&reading] { reading->cancel(); });
        else if (meanwhile == QLatin1String("write"))
            QTimer::singleShot(100, this, [&reader] {
                PasteboardContents contents;
                contents.string = QStringLiteral("ours");
                reader.write(contents);
            });
        QVERIFY(!QCoro::waitFor(reading->load({ PasteboardFlavour::string })));
        QCOMPARE(reading->status(), status);
        QCOMPARE(reading->snapshot().string(), std::nullopt);

        // The reader goes on with the next change.
        const qint64 count = reader.changeCount();
        copy("text/plain", "after the stall");
        QTRY_VERIFY(reader.changeCount() > count);
        QTRY_COMPARE(reader.string(), QString("after the stall"));
    }

    // An application writes a copy as it produces it: a large image takes it
    // seconds to encode, before its first byte and between its writes (on
    // KWin, 2.7 s before the first). The read waits for the owner's end of
    // file until the change's deadline, however long the owner pauses.
    void ownerThatPausesIsReadWhole_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("pause before the first byte") << QByteArray("late");
        QTest::newRow("pause between two parts") << QByteArray("halting");
    }

    void ownerThatPausesIsReadWhole()
    {
        QFETCH(QByteArray, mode);
        if (m_pasteboard->protocolName() != QLatin1String("zwlr_data_control_manager_v1"))
            QSKIP("the pausing owner speaks wlr-data-control");
        // Longer than any stall time the reader has; the change's deadline
        // is the default one.
        constexpr int pauseMs = 2500;
        takeSelectionSlowly(*m_pasteboard, { mode, QString::number(pauseMs) });
        if (QTest::currentTestFailed())
            return;

        QElapsedTimer clock;
        clock.start();
        auto reading = m_pasteboard->read();
        QVERIFY(QCoro::waitFor(reading->loadTypes()));
        const bool loaded = QCoro::waitFor(reading->load({ PasteboardFlavour::string }));
        QCOMPARE(reading->status(), PasteboardReading::Status::complete);
        QVERIFY(loaded);
        QCOMPARE(reading->snapshot().string(), QString::fromUtf8(pausedText(mode)));
        // The owner did pause for that long.
        QVERIFY2(clock.elapsed() >= pauseMs - 100, QByteArray::number(clock.elapsed()));
    }

    // An owner offering a great many formats has its text read, and each
    // format listed. (A compositor compares each type an owner offers with
    // all it offered before, and hands them all to every reader at once: the
    // count here stays in the thousands.)
    void textAmongManyFormats()
    {
        if (m_pasteboard->protocolName() != QLatin1String("zwlr_data_control_manager_v1"))
            QSKIP("the owner speaks wlr-data-control");
        const qint64 before = m_pasteboard->changeCount();
        auto process = std::make_shared<QProcess>();
        process->start(
            QCoreApplication::applicationFilePath(), { stalledOwnerArgument, "many-5000" });
        QVERIFY(process->waitForStarted());
        m_copies.append(process);
        QVERIFY(QTest::qWaitFor(
            [&] { return process->canReadLine() || process->state() != QProcess::Running; },
            30000));
        QCOMPARE(process->readLine().trimmed(), QByteArray("ready"));
        QTRY_VERIFY(m_pasteboard->changeCount() > before);

        const PasteboardSnapshot snapshot = readAll({ PasteboardFlavour::string });
        QCOMPARE(snapshot.string(), QString("text among many"));
        QCOMPARE(snapshot.types().size(), 5'001);
    }

    void sourceApplicationIsTheFocusedWaylandWindow()
    {
        FakeDesktopEntryIndex index;
        index.add("org.example.Editor", QStringLiteral("Example Editor"));
        WaylandFrontmostApplication frontmost(index);
        QVERIFY2(frontmost.isConnected(), "the compositor lists no toplevels");

        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "wayland");
        window.setProcessEnvironment(environment);
        window.start(
            QCoreApplication::applicationFilePath(), { windowArgument, "org.example.Editor" });
        QVERIFY(window.waitForStarted());
        const auto stopWindow = qScopeGuard([&] {
            window.kill();
            window.waitForFinished(5000);
        });
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return window.canReadLine() || window.state() != QProcess::Running; }, 15000)
                && window.readLine().trimmed() == "ready",
            window.readAllStandardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(
            frontmost.activatedAppId(), std::optional<QString>("org.example.Editor"), 10000);

        // A copy while that window has the focus is recorded once, and
        // comes from its application.
        const qint64 before = m_pasteboard->changeCount();
        copy("text/plain", "from the editor");
        QVERIFY(waitForCount(before + 1));
        QCOMPARE(m_pasteboard->string(), QString("from the editor"));
        const auto source = frontmost.frontmostApplication();
        QVERIFY(source);
        QCOMPARE(source->bundleIdentifier, std::optional<QString>("org.example.Editor"));
        QCOMPARE(source->localizedName, std::optional<QString>("Example Editor"));
        QCOMPARE(m_pasteboard->changeCount(), before + 1);

        window.kill();
        window.waitForFinished(5000);
        QTRY_COMPARE(frontmost.activatedAppId(), std::nullopt);
    }

    void frontmostApplication()
    {
        FakeDesktopEntryIndex index;
        WaylandFrontmostApplication frontmost(index);
        QVERIFY2(frontmost.isConnected(), "the compositor lists no toplevels");
        // No toplevel in the headless session: no source application.
        QCOMPARE(frontmost.activatedAppId(), std::nullopt);
        QVERIFY(!frontmost.frontmostApplication());

        // While one of our windows has the focus, it is this application.
        QWindow window;
        window.show();
        window.requestActivate();
        QTRY_VERIFY(QGuiApplication::focusWindow() == &window);
        const auto own = frontmost.frontmostApplication();
        QVERIFY(own);
        QCOMPARE(own->bundleIdentifier, BundleInfo::mainBundleIdentifier());
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], windowArgument) == 0)
        return showWaylandWindow(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], stalledOwnerArgument) == 0)
        return serveStalled(argc, argv);
    QGuiApplication app(argc, argv);
    TestPasteboardWayland test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pasteboard_wayland.moc"
