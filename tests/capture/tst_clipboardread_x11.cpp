#include "AppHome.h"
#include "AppRun.h"
#include "ExcludedAppsExcluding.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "NotificationCenter.h"
#include "PasteboardTypes.h"
#include "SystemPasteboard.h"
#include "TestSandbox.h"
#include "TextInputClipboard.h"
#include "X11ClipboardReader.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <malloc.h>
#include <map>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace std::chrono_literals;
using ItemType = ClipboardItemEntity::ItemType;

namespace {

// ---- another clipboard client, run as a child process of this binary ----
//
//   tst_clipboardread_x11 --own-clipboard MODE FORMAT...
//
// FORMAT is TARGET=text:LITERAL, TARGET=gen:BYTES[:SEED] (generated(BYTES,
// SEED)) or TARGET=file:PATH. MODE is one of
//   "serve"           answers everything, INCR above 256 KiB;
//   "hang"            answers nothing;
//   "targets-only"    answers TARGETS, nothing else;
//   "late-MS"         answers everything MS ms after it is asked, printing
//                     "answered" once it has;
//   "die-after-N"     quits after sending N chunks of an INCR transfer;
//   "pause-after-N"   sends N chunks of an INCR transfer, prints "paused" and
//                     sends no more;
//   "trickle-MS"      sends every format by INCR, in chunks of 4 KiB, each
//                     MS ms after the last was taken;
//   "understate"      as "serve", but its INCR transfers announce 1000 bytes;
//   "whole"           hands every format over in one property, however
//                     large (written in parts), never by INCR;
//   "bridge-MS"       answers TARGETS at once and every other format MS ms
//                     after it is asked, whole, as mutter's bridge does
//                     while the Wayland application behind it writes;
//   "incr-forever-N"  announces an INCR transfer of N bytes, then sends chunks
//                     without end;
//   "grab"            hands a format over whole, without INCR, then holds the
//                     server for a second, printing "released" after it.
// A FORMAT of TARGET=refuse is offered but never handed over.
// The child prints "ready" once it owns the selection, "request TARGET"
// for every request it receives and "sent" when an INCR transfer is
// complete; it quits when it loses the selection.
const char ownArgument[] = "--own-clipboard";
constexpr uint32_t chunkBytes = 256 * 1024;

// Bytes that differ from those of another size or seed wherever a chunk
// boundary could fall, so a mixed or shifted transfer shows.
QByteArray generated(qsizetype size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    char *data = bytes.data();
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char('a' + (i * 7 + i / 1000 + seed) % 26);
    return bytes;
}

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    free(reply);
    return result;
}

QByteArray atomName(xcb_connection_t *c, xcb_atom_t a)
{
    xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    QByteArray name = reply
        ? QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
        : "?";
    free(reply);
    return name;
}

int ownClipboard(int argc, char **argv)
{
    const QByteArray mode = argv[2];
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t targets = atom(c, "TARGETS");
    const xcb_atom_t incr = atom(c, "INCR");

    std::map<xcb_atom_t, QByteArray> formats;
    QList<xcb_atom_t> refused;
    QList<xcb_atom_t> offered { targets };
    for (int i = 3; i < argc; ++i) {
        const QByteArray offer = argv[i];
        const qsizetype equals = offer.indexOf('=');
        const QByteArray name = offer.left(equals);
        const QByteArray value = offer.mid(equals + 1);
        QByteArray bytes;
        if (value.startsWith("text:"))
            bytes = value.mid(5);
        else if (value.startsWith("gen:")) {
            const QList<QByteArray> parts = value.mid(4).split(':');
            bytes
                = generated(parts.first().toLongLong(), parts.size() > 1 ? parts.at(1).toInt() : 0);
        } else if (value.startsWith("file:")) {
            QFile file(QString::fromLocal8Bit(value.mid(5)));
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        }
        const xcb_atom_t a = atom(c, name);
        if (value == "refuse")
            refused.append(a);
        else
            formats[a] = bytes;
        offered.append(a);
    }

    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owns = owner && owner->owner == window;
    free(owner);
    if (!owns)
        return 3;
    fputs("ready\n", stdout);
    fflush(stdout);

    struct Transfer
    {
        xcb_atom_t target;
        QByteArray data;
        qsizetype offset = 0;
        bool endless = false;
        qsizetype chunk = chunkBytes;
    };
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;
    const bool pauses = mode.startsWith("pause-after-");
    int chunksLeft = mode.startsWith("die-after-") ? mode.mid(10).toInt()
        : pauses                                   ? mode.mid(12).toInt()
                                                   : -1;
    const bool endless = mode.startsWith("incr-forever-");
    const uint32_t announcedForever = endless ? uint32_t(mode.mid(13).toULongLong()) : 0;
    const int lateMs = mode.startsWith("late-") ? mode.mid(5).toInt() : 0;
    const int bridgeMs = mode.startsWith("bridge-") ? mode.mid(7).toInt() : 0;
    const int trickleMs = mode.startsWith("trickle-") ? mode.mid(8).toInt() : -1;

    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            free(event);
            break;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
            printf("request %s\n", atomName(c, request->target).constData());
            fflush(stdout);
            const bool answer
                = mode != "hang" && (mode != "targets-only" || request->target == targets);
            if (answer) {
                if (lateMs > 0)
                    usleep(useconds_t(lateMs) * 1000);
                if (bridgeMs > 0 && request->target != targets)
                    usleep(useconds_t(bridgeMs) * 1000);
                const xcb_atom_t property = request->property ? request->property : request->target;
                xcb_selection_notify_event_t notify {};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = property;
                const auto found = formats.find(request->target);
                if (refused.contains(request->target)) {
                    notify.property = XCB_NONE;
                } else if (request->target == targets) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                        XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.constData());
                } else if (found == formats.end()) {
                    notify.property = XCB_NONE;
                } else if (mode == "grab") {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                        request->target, 8, uint32_t(found->second.size()),
                        found->second.constData());
                    // The server is held before the requestor hears of the
                    // property, so however quickly it asks, the answer waits
                    // until the server is let go.
                    xcb_grab_server(c);
                    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                        reinterpret_cast<const char *>(&notify));
                    xcb_flush(c);
                    usleep(1000 * 1000);
                    xcb_ungrab_server(c);
                    xcb_flush(c);
                    puts("released");
                    fflush(stdout);
                    free(event);
                    continue;
                } else if (endless) {
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                        incr, 32, 1, &announcedForever);
                    transfers[{ request->requestor, property }]
                        = Transfer { request->target, generated(chunkBytes), 0, true };
                } else if (mode == "whole" || bridgeMs > 0) {
                    // In parts: one request may carry no more than the
                    // server's maximum request size.
                    const QByteArray &bytes = found->second;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                        request->target, 8, 0, nullptr);
                    const qsizetype part = qsizetype(xcb_get_maximum_request_length(c)) * 4 - 1024;
                    for (qsizetype offset = 0; offset < bytes.size(); offset += part)
                        xcb_change_property(c, XCB_PROP_MODE_APPEND, request->requestor, property,
                            request->target, 8,
                            uint32_t(std::min<qsizetype>(part, bytes.size() - offset)),
                            bytes.constData() + offset);
                } else if (found->second.size() <= chunkBytes && trickleMs < 0) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                        request->target, 8, uint32_t(found->second.size()),
                        found->second.constData());
                } else {
                    // The announced size is only a lower bound of what follows.
                    const uint32_t size
                        = mode == "understate" ? 1000 : uint32_t(found->second.size());
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
                    xcb_change_property(
                        c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &size);
                    transfers[{ request->requestor, property }] = Transfer { request->target,
                        found->second, 0, false, trickleMs >= 0 ? 4096 : chunkBytes };
                }
                xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                    reinterpret_cast<const char *>(&notify));
                xcb_flush(c);
                if (lateMs > 0) {
                    puts("answered");
                    fflush(stdout);
                }
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            const auto found = transfers.find({ notify->window, notify->atom });
            if (notify->state == XCB_PROPERTY_DELETE && found != transfers.end()) {
                if (chunksLeft == 0 && !pauses)
                    _exit(0); // gone in the middle of a transfer
                if (chunksLeft == 0) {
                    puts("paused");
                    fflush(stdout);
                    free(event);
                    continue;
                }
                if (trickleMs > 0)
                    usleep(useconds_t(trickleMs) * 1000);
                Transfer &transfer = found->second;
                if (transfer.endless) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify->window, notify->atom,
                        transfer.target, 8, uint32_t(transfer.data.size()),
                        transfer.data.constData());
                    xcb_flush(c);
                    free(event);
                    continue;
                }
                const qsizetype length
                    = std::min<qsizetype>(transfer.chunk, transfer.data.size() - transfer.offset);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify->window, notify->atom,
                    transfer.target, 8, uint32_t(length),
                    transfer.data.constData() + transfer.offset);
                transfer.offset += length;
                if (length == 0) {
                    transfers.erase(found);
                    puts("sent");
                    fflush(stdout);
                }
                if (chunksLeft > 0)
                    --chunksLeft;
                xcb_flush(c);
            }
        }
        free(event);
    }
    xcb_disconnect(c);
    return 0;
}

// ---- the test's side ----

// A target no reader asks for: the test's own question to an owner.
const char sentinelTarget[] = "VELMORA_TEST_SENTINEL";

// Asks the clipboard's owner for the sentinel from a client of its own, and
// returns once the server has taken the request.
void askOwnerForSentinel()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t sentinel = atom(c, sentinelTarget);
        xcb_convert_selection(
            c, window, atom(c, "CLIPBOARD"), sentinel, sentinel, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
}

// Bytes the allocator has handed out and not had back.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

class Owner
{
public:
    explicit Owner(const QByteArray &mode, const QStringList &formats)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QCoreApplication::applicationFilePath(),
            QStringList { ownArgument, QString::fromLatin1(mode) } + formats);
    }
    ~Owner()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    [[nodiscard]] bool waitUntilReady()
    {
        return QTest::qWaitFor(
            [&] {
                collect();
                return m_ready;
            },
            10000);
    }

    // Whether the owner has printed this line.
    [[nodiscard]] bool said(const QByteArray &line)
    {
        collect();
        return m_lines.contains(line);
    }

    // The targets asked for so far, in order.
    [[nodiscard]] QStringList requests()
    {
        collect();
        return m_requests;
    }

    // Every target asked for before this call, in order (nullopt when the
    // owner does not answer to this). The owner hears of requests in the
    // order the server takes them: once it has printed the test's own, it
    // has printed every one taken before.
    [[nodiscard]] std::optional<QStringList> requestsSoFar()
    {
        askOwnerForSentinel();
        if (!QTest::qWaitFor(
                [&] {
                    collect();
                    return m_requests.contains(sentinelTarget);
                },
                10000))
            return std::nullopt;
        m_requests.removeAll(sentinelTarget);
        return m_requests;
    }

private:
    void collect()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line == "ready")
                m_ready = true;
            else if (line.startsWith("request "))
                m_requests.append(QString::fromLatin1(line.mid(8)));
            else
                m_lines.append(line);
        }
    }

    QProcess m_process;
    bool m_ready = false;
    QStringList m_requests;
    QList<QByteArray> m_lines;
};

const QStringList eightFormats { "text/plain=text:never sent", "UTF8_STRING=text:never sent",
    "text/html=text:<b>never</b>", "text/rtf=text:{\\rtf1 never}", "image/png=gen:1000",
    "image/bmp=gen:1000", "text/uri-list=text:file:///never", "application/x-never=text:x" };

class FakeExcludedApps : public ExcludedAppsExcluding
{
public:
    bool isExcluded(const QString &) const override { return false; }
};

struct Outcome
{
    bool done = false;
    bool ok = false;
    PasteboardReading::Status status = PasteboardReading::Status::complete;
    qint64 elapsedMs = 0;
};

// Reads the types and then `flavours`, recording how the read ended.
QCoro::Task<> readChange(
    PasteboardReading &reading, QList<PasteboardFlavour> flavours, Outcome &outcome)
{
    QElapsedTimer clock;
    clock.start();
    bool ok = co_await reading.loadTypes();
    if (ok)
        ok = co_await reading.load(flavours);
    outcome.ok = ok;
    outcome.status = reading.status();
    outcome.elapsedMs = clock.elapsed();
    outcome.done = true;
}

// The longest stretch the main thread's event loop was held up, until stop().
// A read that waited on the owner on this thread would show the whole 2 s.
class MainThreadWatch
{
public:
    MainThreadWatch()
    {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
            [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start();
    }
    // Stops watching (the test's own checks are not the reader's doing).
    void stop()
    {
        m_longest = std::max(m_longest, m_clock.elapsed());
        m_timer.stop();
    }
    [[nodiscard]] qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

using ReaderResult = X11ClipboardReader::Result;
using ReaderStatus = X11ClipboardReader::Status;

// Whether a step of the reader has answered within `timeoutMs`.
[[nodiscard]] bool finishes(const QFuture<ReaderResult> &step, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&step] { return step.isFinished(); }, timeoutMs);
}

// A whole read of one change: its targets, then the bytes of `target`. A
// step that never answers shows as failed.
ReaderResult readWhole(X11ClipboardReader &reader, const QByteArray &target)
{
    const auto session = reader.beginSession();
    QFuture<ReaderResult> targets = session->targets();
    if (!finishes(targets))
        return {};
    if (targets.result().status != ReaderStatus::complete)
        return targets.result();
    QFuture<ReaderResult> data = session->data({ target });
    if (!finishes(data))
        return {};
    return data.result();
}

// Whether the application's panel ("Velmora") is mapped on the screen. It
// draws its first frame mapped far off-screen; that showing does not count.
bool panelOnScreen()
{
    const auto run = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(5000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    static const QRegularExpression corner(
        QStringLiteral("Absolute upper-left (X|Y):\\s*(-?\\d+)"));
    const QStringList ids = run("xdotool", { "search", "--onlyvisible", "--name", "^Velmora$" })
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString info = run("xwininfo", { "-id", id, "-stats" });
        if (!info.contains("Map State: IsViewable"))
            continue;
        bool onScreen = true;
        for (auto it = corner.globalMatch(info); it.hasNext();)
            onScreen = onScreen && it.next().captured(2).toInt() >= 0;
        if (onScreen)
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(QList<PasteboardFlavour>)
Q_DECLARE_METATYPE(X11ClipboardReader::Status)

// Clipboard reads against owners that hang, stall, die or send a lot, read
// through the system pasteboard's reader thread, by the monitor and by the
// real application.
class TestClipboardReadX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SystemPasteboard> m_pasteboard;

    // Starts the real application in `home` (its errors kept apart) and
    // returns once it records copies: how many it holds then.
    static std::optional<qint64> launchMonitoringVelmora(AppHome &home, QProcess &velmora)
    {
        if (!home.create()
            || !home.writePreferences(
                R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"))
            return std::nullopt;
        velmora.setProcessEnvironment(home.environment());
        velmora.setProcessChannelMode(QProcess::SeparateChannels);
        velmora.start(VELMORA_EXECUTABLE, {});
        if (!velmora.waitForStarted()
            || !QTest::qWaitFor([&] { return home.entryCount() == 0; }, 20000))
            return std::nullopt;
        // A copy made before monitoring started counts as already seen, so
        // copy again until one is recorded.
        int attempt = 0;
        const bool monitoring = QTest::qWaitFor(
            [&] {
                Owner owner("serve",
                    { QStringLiteral("UTF8_STRING=text:monitoring runs %1").arg(++attempt) });
                return owner.waitUntilReady()
                    && QTest::qWaitFor([&] { return home.entryCount() > 0; }, 1000);
            },
            20000);
        if (!monitoring)
            return std::nullopt;
        return home.entryCount();
    }

    // Starts an owner and waits until this process has seen its change.
    std::unique_ptr<Owner> takeClipboard(const QByteArray &mode, const QStringList &formats)
    {
        const qint64 before = m_pasteboard->changeCount();
        auto owner = std::make_unique<Owner>(mode, formats);
        if (!owner->waitUntilReady())
            return nullptr;
        if (!QTest::qWaitFor([&] { return m_pasteboard->changeCount() > before; }, 5000))
            return nullptr;
        return owner;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run)");
    }

    void init() { m_pasteboard = std::make_unique<SystemPasteboard>(); }
    void cleanup() { m_pasteboard.reset(); }

    // Every live owner lists its targets at once. (An owner that lists them
    // and then keeps the bytes back meets the change's deadline instead:
    // changeDeadlineEndsTheRead.)
    void ownerThatStopsAnsweringEndsTheReadAtTheStallTime()
    {
        constexpr qint64 stallMs = 300;
        m_pasteboard
            = std::make_unique<SystemPasteboard>(nullptr, std::chrono::milliseconds(stallMs), 10s);
        const auto owner = takeClipboard("hang", eightFormats);
        QVERIFY(owner);

        MainThreadWatch watch;
        const std::unique_ptr<PasteboardReading> reading = m_pasteboard->read();
        Outcome outcome;
        readChange(*reading, { PasteboardFlavour::string, PasteboardFlavour::image }, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 8000);
        watch.stop();
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.status, PasteboardReading::Status::stalled);
        QVERIFY2(outcome.elapsedMs >= stallMs - 100 && outcome.elapsedMs < stallMs + 1500,
            QByteArray::number(outcome.elapsedMs));
        QVERIFY(!reading->snapshot().types().contains(NSPasteboardTypeString));
        QVERIFY2(watch.longestMs() < 500, QByteArray::number(watch.longestMs()));
        // One stall ends the change: nothing else was asked of the owner.
        QCOMPARE(owner->requests().size(), 1);
    }

    // A bridge hands bytes over only as its source writes them: mutter's
    // answers for a Wayland application's copy once the application has
    // written all of it (16 MiB at a time), and an application takes
    // seconds to encode a large image. Silences longer than the stall time,
    // before the answer or between chunks, do not end a transfer that
    // keeps arriving.
    void ownerThatPausesLikeABridgeIsReadWhole_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("answers after a pause") << QByteArray("bridge-900") << qsizetype(1'000'000);
        QTest::newRow("chunks after pauses") << QByteArray("trickle-500") << qsizetype(12'000);
    }

    void ownerThatPausesLikeABridgeIsReadWhole()
    {
        QFETCH(QByteArray, mode);
        QFETCH(qsizetype, size);
        const auto owner = takeClipboard(mode, { QStringLiteral("image/png=gen:%1").arg(size) });
        QVERIFY(owner);
        X11ClipboardReader reader({}, { 300ms, 10s });
        QVERIFY(reader.isConnected());

        QElapsedTimer clock;
        clock.start();
        const ReaderResult read = readWhole(reader, "image/png");
        QCOMPARE(read.status, ReaderStatus::complete);
        QVERIFY(read.data.value("image/png") == generated(size));
        // It did pause for longer than the stall time.
        QVERIFY2(clock.elapsed() >= 600, QByteArray::number(clock.elapsed()));
    }

    void newOwnerEndsAHungReadAtOnce()
    {
        const auto hung = takeClipboard("hang", eightFormats);
        QVERIFY(hung);
        const std::unique_ptr<PasteboardReading> reading = m_pasteboard->read();
        Outcome outcome;
        readChange(*reading, { PasteboardFlavour::string }, outcome);
        QTRY_COMPARE(hung->requests(), QStringList { "TARGETS" });

        Owner next("serve", { "UTF8_STRING=text:next" });
        QVERIFY(next.waitUntilReady());
        QElapsedTimer sinceNewOwner;
        sinceNewOwner.start();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 3000);
        QVERIFY2(sinceNewOwner.elapsed() < 500, QByteArray::number(sinceNewOwner.elapsed()));
        QCOMPARE(outcome.status, PasteboardReading::Status::ownerChanged);

        // The next read finds the new owner.
        QTRY_COMPARE(m_pasteboard->string(), std::optional<QString>("next"));
    }

    void ownerDyingMidTransferEndsTheReadAtOnce()
    {
        const auto owner = takeClipboard("die-after-3", { "UTF8_STRING=gen:8000000" });
        QVERIFY(owner);
        const std::unique_ptr<PasteboardReading> reading = m_pasteboard->read();
        Outcome outcome;
        readChange(*reading, { PasteboardFlavour::string }, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 5000);
        QCOMPARE(outcome.status, PasteboardReading::Status::ownerChanged);
        QVERIFY2(outcome.elapsedMs < 1000, QByteArray::number(outcome.elapsedMs));
        QVERIFY(!reading->snapshot().string());
    }

    void largeContentsThroughIncr_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QList<PasteboardFlavour>>("flavours");
        QTest::addColumn<QString>("type");
        QTest::newRow("100 MB text")
            << "UTF8_STRING" << qsizetype(100'000'000)
            << QList<PasteboardFlavour> { PasteboardFlavour::string } << NSPasteboardTypeString;
        QTest::newRow("50 MB image")
            << "image/png" << qsizetype(50'000'000)
            << QList<PasteboardFlavour> { PasteboardFlavour::image } << NSPasteboardTypePNG;
    }

    void largeContentsThroughIncr()
    {
        QFETCH(QString, target);
        QFETCH(qsizetype, size);
        QFETCH(QList<PasteboardFlavour>, flavours);
        QFETCH(QString, type);
        const auto owner
            = takeClipboard("serve", { QStringLiteral("%1=gen:%2").arg(target).arg(size) });
        QVERIFY(owner);

        MainThreadWatch watch;
        const std::unique_ptr<PasteboardReading> reading = m_pasteboard->read();
        Outcome outcome;
        readChange(*reading, flavours, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 15000);
        watch.stop();
        QCOMPARE(outcome.status, PasteboardReading::Status::complete);
        const std::optional<QByteArray> bytes = reading->snapshot().data(type);
        QVERIFY(bytes);
        QCOMPARE(bytes->size(), size);
        QVERIFY(*bytes == generated(size));
        qInfo() << size / 1'000'000 << "MB in" << outcome.elapsedMs
                << "ms; longest main-thread stretch" << watch.longestMs() << "ms";
    }

    void ownerSendingMoreThanTheLimitLosesItsChange_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QList<PasteboardFlavour>>("flavours");
        // An announced size is the least the owner will send.
        QTest::newRow("announces 4 GB of text")
            << QByteArray("incr-forever-4294967295") << "UTF8_STRING"
            << QList<PasteboardFlavour> { PasteboardFlavour::string };
        QTest::newRow("a file list without end")
            << QByteArray("incr-forever-1000") << "text/uri-list"
            << QList<PasteboardFlavour> { PasteboardFlavour::urls };
    }

    void ownerSendingMoreThanTheLimitLosesItsChange()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, target);
        QFETCH(QList<PasteboardFlavour>, flavours);
        const auto owner = takeClipboard(mode, { target + "=gen:10" });
        QVERIFY(owner);

        const qint64 before = heapInUse();
        MainThreadWatch watch;
        const std::unique_ptr<PasteboardReading> reading = m_pasteboard->read();
        Outcome outcome;
        readChange(*reading, flavours, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 15000);
        watch.stop();
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.status, PasteboardReading::Status::tooLarge);
        QVERIFY(!reading->snapshot().string());
        QVERIFY(reading->snapshot().urls().isEmpty());
        QVERIFY2(watch.longestMs() < 500, QByteArray::number(watch.longestMs()));
        qInfo() << "dropped after" << outcome.elapsedMs << "ms";
        // What had arrived was let go with the change.
        const qint64 kept = heapInUse() - before;
        QVERIFY2(kept < kClipboardOtherByteLimit / 4, QByteArray::number(kept));

        // The reader goes on with the next change.
        const auto next = takeClipboard("serve", { "UTF8_STRING=text:after the flood" });
        QVERIFY(next);
        QTRY_COMPARE(m_pasteboard->string(), std::optional<QString>("after the flood"));
    }

    // An owner that never stops sending still meets the change's deadline.
    // The deadline is short so that it comes long before the size limit: a
    // quiet machine moves 256 MiB through the X server in well under a second.
    void ownerSendingWithoutEndMeetsTheDeadline()
    {
        m_pasteboard = std::make_unique<SystemPasteboard>(nullptr, 2000ms, 200ms);
        const auto owner = takeClipboard("incr-forever-1000", { "UTF8_STRING=gen:10" });
        QVERIFY(owner);
        const qint64 before = heapInUse();
        std::unique_ptr<PasteboardReading> reading = m_pasteboard->read();
        Outcome outcome;
        readChange(*reading, { PasteboardFlavour::string }, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
        // (Not tooLarge: it was stopped long before the limit.)
        QCOMPARE(outcome.status, PasteboardReading::Status::timedOut);
        QVERIFY(!reading->snapshot().string());
        reading.reset();
        // Tens of megabytes came in before the deadline; none of it stays.
        const qint64 kept = heapInUse() - before;
        QVERIFY2(kept < 8 * 1024 * 1024, QByteArray::number(kept));

        // The reader goes on with the next change.
        const auto next = takeClipboard("serve", { "UTF8_STRING=text:after the endless one" });
        QVERIFY(next);
        QTRY_COMPARE(m_pasteboard->string(), std::optional<QString>("after the endless one"));
    }

    // ---- the reader itself, with short deadlines ----

    void changeDeadlineEndsTheRead_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("typesRead");
        QTest::addColumn<int>("stallMs");
        QTest::newRow("answers nothing") << QByteArray("hang") << false << 10000;
        QTest::newRow("answers TARGETS only") << QByteArray("targets-only") << true << 10000;
        // Its answer comes after the change's time is up.
        QTest::newRow("answers too late") << QByteArray("late-700") << false << 10000;
        // Each chunk comes well within the stall time: steady progress does
        // not buy the change more time.
        QTest::newRow("sends slower than the change allows")
            << QByteArray("trickle-20") << true << 300;
    }

    void changeDeadlineEndsTheRead()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, typesRead);
        QFETCH(int, stallMs);
        constexpr qint64 changeMs = 600;
        const auto owner = takeClipboard(mode, { "UTF8_STRING=gen:1000000" });
        QVERIFY(owner);
        X11ClipboardReader reader(
            {}, { std::chrono::milliseconds(stallMs), std::chrono::milliseconds(changeMs) });
        QVERIFY(reader.isConnected());

        QElapsedTimer clock;
        clock.start();
        const auto session = reader.beginSession();
        QFuture<ReaderResult> step = session->targets();
        QVERIFY(finishes(step));
        if (typesRead) {
            QCOMPARE(step.result().status, ReaderStatus::complete);
            QVERIFY(step.result().targets.contains("UTF8_STRING"));
            step = session->data({ "UTF8_STRING" });
            QVERIFY(finishes(step));
        }
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(step.result().status, ReaderStatus::timedOut);
        QVERIFY(step.result().data.isEmpty());
        QVERIFY2(elapsed >= changeMs - 10, QByteArray::number(elapsed));
        // The session has ended: later steps answer the same.
        QFuture<ReaderResult> later = session->data({ "UTF8_STRING" });
        QVERIFY(finishes(later));
        QCOMPARE(later.result().status, ReaderStatus::timedOut);

        // The next change is read whole by the same reader, also once the
        // late owner's answer has gone out.
        if (mode.startsWith("late-"))
            QTRY_VERIFY_WITH_TIMEOUT(owner->said("answered"), 5000);
        const auto next = takeClipboard("serve", { "UTF8_STRING=text:the next change" });
        QVERIFY(next);
        const ReaderResult read = readWhole(reader, "UTF8_STRING");
        QCOMPARE(read.status, ReaderStatus::complete);
        QCOMPARE(read.data.value("UTF8_STRING"), QByteArray("the next change"));
    }

    // Values far above the server's largest request, up to the format's
    // limit, arrive whole; one byte more drops the change, whether the owner
    // says so up front or not.
    void valuesUpToTheLimitAreTakenWhole_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<ReaderStatus>("status");
        const qint64 limit = kClipboardOtherByteLimit;
        QTest::newRow("INCR, the limit") << QByteArray("serve") << limit << ReaderStatus::complete;
        QTest::newRow("INCR, a byte more")
            << QByteArray("serve") << limit + 1 << ReaderStatus::tooLarge;
        QTest::newRow("INCR announcing less, the limit")
            << QByteArray("understate") << limit << ReaderStatus::complete;
        QTest::newRow("INCR announcing less, a byte more")
            << QByteArray("understate") << limit + 1 << ReaderStatus::tooLarge;
        QTest::newRow("one property, the limit")
            << QByteArray("whole") << limit << ReaderStatus::complete;
        QTest::newRow("one property, a byte more")
            << QByteArray("whole") << limit + 1 << ReaderStatus::tooLarge;
        QTest::newRow("one property, a chunk more")
            << QByteArray("whole") << limit + qint64(chunkBytes) << ReaderStatus::tooLarge;
    }

    void valuesUpToTheLimitAreTakenWhole()
    {
        QFETCH(QByteArray, mode);
        QFETCH(qint64, size);
        QFETCH(ReaderStatus, status);
        const QByteArray target = "application/x-velmora-test";
        QCOMPARE(clipboardFormatByteLimit(QString::fromLatin1(target)), kClipboardOtherByteLimit);
        const auto owner
            = takeClipboard(mode, { QStringLiteral("%1=gen:%2:5").arg(target).arg(size) });
        QVERIFY(owner);
        X11ClipboardReader reader({}, { 5s, 60s });
        QVERIFY(reader.isConnected());

        const qint64 before = heapInUse();
        ReaderResult read = readWhole(reader, target);
        QCOMPARE(read.status, status);
        if (status == ReaderStatus::complete) {
            QCOMPARE(read.data.value(target).size(), size);
            QVERIFY(read.data.value(target) == generated(size, 5));
        } else {
            QVERIFY(read.data.isEmpty());
        }
        read = {};
        // Nothing of the transfer stays behind in the reader.
        const qint64 kept = heapInUse() - before;
        QVERIFY2(kept < size / 4, QByteArray::number(kept));
    }

    // Copies follow each other while large transfers are under way: each
    // newer owner ends the read of the one before at once, and what is read
    // in the end is the last copy, whole, with nothing of the others in it.
    void quickSuccessiveLargeCopiesLastOneWins()
    {
        X11ClipboardReader reader({}, { 5s, 30s });
        QVERIFY(reader.isConnected());
        const auto value = [](int seed) {
            return QStringLiteral("UTF8_STRING=gen:%1:%2").arg(6'000'000 + seed * 1000).arg(seed);
        };
        // Owners that stop sending halfway hold each read open.
        const auto first = takeClipboard("pause-after-3", { value(1) });
        QVERIFY(first);
        const auto firstRead = reader.beginSession();
        QFuture<ReaderResult> firstData = firstRead->data({ "UTF8_STRING" });
        QTRY_VERIFY_WITH_TIMEOUT(first->said("paused"), 5000);

        Owner second("pause-after-3", { value(2) });
        QVERIFY(second.waitUntilReady());
        QVERIFY(finishes(firstData, 5000));
        QCOMPARE(firstData.result().status, ReaderStatus::ownerChanged);
        QVERIFY(firstData.result().data.isEmpty());
        const auto secondRead = reader.beginSession();
        QFuture<ReaderResult> secondData = secondRead->data({ "UTF8_STRING" });
        QTRY_VERIFY_WITH_TIMEOUT(second.said("paused"), 5000);

        // Two more, one right after the other, each sending a lot.
        Owner third("serve", { value(3) });
        QVERIFY(third.waitUntilReady());
        Owner last("serve", { value(4) });
        QVERIFY(last.waitUntilReady());
        QVERIFY(finishes(secondData, 5000));
        QCOMPARE(secondData.result().status, ReaderStatus::ownerChanged);
        QVERIFY(secondData.result().data.isEmpty());

        const ReaderResult read = readWhole(reader, "UTF8_STRING");
        QCOMPARE(read.status, ReaderStatus::complete);
        QCOMPARE(read.data.value("UTF8_STRING").size(), 6'004'000);
        QVERIFY(read.data.value("UTF8_STRING") == generated(6'004'000, 4));
    }

    void passwordHintThatIsRefusedMarksTheCopySecret()
    {
        const auto owner = takeClipboard(
            "serve", { "UTF8_STRING=text:hunter2", "x-kde-passwordManagerHint=refuse" });
        QVERIFY(owner);
        const std::unique_ptr<PasteboardReading> reading = m_pasteboard->read();
        Outcome outcome;
        readChange(*reading, {}, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 5000);
        QCOMPARE(outcome.status, PasteboardReading::Status::complete);
        QVERIFY(owner->requests().contains("x-kde-passwordManagerHint"));
        QVERIFY(reading->snapshot().types().contains(PasteboardTypeConcealed));
    }

    void replyOfAnAbandonedReadIsNotKept()
    {
        constexpr qsizetype size = 12'000'000;
        const auto owner = takeClipboard("grab", { QStringLiteral("image/png=gen:%1").arg(size) });
        QVERIFY(owner);
        m_pasteboard.reset();
        X11ClipboardReader reader({}, { 300ms, 10s });
        QVERIFY(reader.isConnected());
        const auto session = reader.beginSession();
        QFuture<X11ClipboardReader::Result> targets = session->targets();
        QTRY_VERIFY(targets.isFinished());
        QCOMPARE(targets.result().status, X11ClipboardReader::Status::complete);

        const qint64 before = heapInUse();
        // The owner holds the server while the reader waits for the image's
        // property: the read stalls, and the answer comes after it ended.
        QFuture<X11ClipboardReader::Result> image = session->data({ "image/png" });
        QTRY_VERIFY_WITH_TIMEOUT(image.isFinished(), 5000);
        QCOMPARE(image.result().status, X11ClipboardReader::Status::stalled);
        QTRY_VERIFY_WITH_TIMEOUT(owner->said("released"), 5000);

        // A later read comes after the abandoned answer on the connection.
        // (A loaded machine may keep the owner past the short stall time.)
        QVERIFY(QTest::qWaitFor(
            [&reader] {
                const auto next = reader.beginSession();
                QFuture<X11ClipboardReader::Result> after = next->targets();
                if (!QTest::qWaitFor([&after] { return after.isFinished(); }, 5000))
                    return false;
                return after.result().status == X11ClipboardReader::Status::complete;
            },
            10000));
        const qint64 kept = heapInUse() - before;
        QVERIFY2(kept < size / 4, QByteArray::number(kept));
    }

    void textTargetsAreReadAsUtf8_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QString>("request");
        QTest::newRow("STRING alone is Latin-1")
            << QStringList { "STRING=file:LATIN1" } << "STRING";
        QTest::newRow("UTF8_STRING wins over STRING")
            << QStringList { "STRING=file:LATIN1", "UTF8_STRING=text:Grüße" } << "UTF8_STRING";
        QTest::newRow("text/plain is read as UTF8_STRING")
            << QStringList { "text/plain=text:Grüße", "UTF8_STRING=text:Grüße" } << "UTF8_STRING";
    }

    void textTargetsAreReadAsUtf8()
    {
        QFETCH(QStringList, formats);
        QFETCH(QString, request);
        QTemporaryDir dir;
        QFile latin1(dir.filePath("latin1"));
        QVERIFY(latin1.open(QIODevice::WriteOnly));
        latin1.write("Gr\xfc\xdf"
                     "e");
        latin1.close();
        formats.replaceInStrings("LATIN1", latin1.fileName());

        const auto owner = takeClipboard("serve", formats);
        QVERIFY(owner);
        QCOMPARE(m_pasteboard->string(), std::optional<QString>(QStringLiteral("Grüße")));
        QTRY_VERIFY(owner->requests().contains(request));
        if (request != "STRING")
            QVERIFY(!owner->requests().contains("STRING"));
    }

    // ---- the monitor over the system pasteboard ----

    void monitorDecidesBeforeTransferringLargeFlavours_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<bool>("excludeImages");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("accepted");

        const QString image = QStringLiteral("image/png=gen:24000000");
        QTest::newRow("excluded type")
            << QStringList { image } << true << QStringList { "TARGETS" } << 0;
        QTest::newRow("marked secret")
            << QStringList { "text/plain=text:pw", "x-kde-passwordManagerHint=text:secret", image }
            << false << QStringList { "TARGETS", "x-kde-passwordManagerHint" } << 0;
        QTest::newRow("transient marker")
            << QStringList { "org.nspasteboard.TransientType=text:", image } << false
            << QStringList { "TARGETS" } << 0;
        QTest::newRow("accepted image is read once")
            << QStringList { image } << false << QStringList { "TARGETS", "image/png" } << 1;
    }

    void monitorDecidesBeforeTransferringLargeFlavours()
    {
        QFETCH(QStringList, formats);
        QFETCH(bool, excludeImages);
        QFETCH(QStringList, requests);
        QFETCH(int, accepted);

        TestSandbox sandbox;
        MonitoringPolicy policy;
        policy.setPollingInterval(0.5);
        if (excludeImages)
            policy.setExcludedClipboardTypes({ ItemType::image });
        FakeExcludedApps excludedApps;
        NotificationCenter center;
        MonitoringService monitor(
            policy, excludedApps, [this]() -> Pasteboard & { return *m_pasteboard; }, {},
            [] { return std::optional<DetectedAppInfo>(); }, &center);
        QList<PasteboardSnapshot> received;
        monitor.setOnClipboardChanged(
            [&](const PasteboardSnapshot &s, ItemType, const auto &) { received.append(s); });
        QCoreApplication::processEvents();
        monitor.startMonitoring();

        const auto owner = takeClipboard("serve", formats);
        QVERIFY(owner);
        QTRY_VERIFY(monitor.lastChangeCount() == m_pasteboard->changeCount());
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isReading() && received.size() == accepted, 5000);
        // Two more ticks (what each runs): nothing more is asked.
        monitor.checkForChanges();
        monitor.checkForChanges();
        QVERIFY(!monitor.isReading());
        QCOMPARE(owner->requestsSoFar(), std::optional<QStringList>(requests));
        QCOMPARE(received.size(), accepted);
        if (accepted)
            QCOMPARE(received.first().pngData()->size(), 24'000'000);
    }

    void nextCopyIsCapturedWhileAnOwnerHangs_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("answers nothing") << QByteArray("hang");
        QTest::newRow("answers TARGETS only") << QByteArray("targets-only");
    }

    void nextCopyIsCapturedWhileAnOwnerHangs()
    {
        QFETCH(QByteArray, mode);
        TestSandbox sandbox;
        MonitoringPolicy policy;
        policy.setPollingInterval(0.5);
        FakeExcludedApps excludedApps;
        NotificationCenter center;
        MonitoringService monitor(
            policy, excludedApps, [this]() -> Pasteboard & { return *m_pasteboard; }, {},
            [] { return std::optional<DetectedAppInfo>(); }, &center);
        QStringList received;
        monitor.setOnClipboardChanged([&](const PasteboardSnapshot &s, ItemType, const auto &) {
            received.append(s.string().value_or("-"));
        });
        QCoreApplication::processEvents();
        monitor.startMonitoring();

        const auto hung = takeClipboard(mode, eightFormats);
        QVERIFY(hung);
        QTRY_VERIFY(monitor.isReading());
        // The read waits on the owner's answer: its types, or the first
        // bytes after them.
        QTRY_COMPARE(hung->requests().size(), mode == "hang" ? 1 : 2);

        MainThreadWatch watch;
        Owner real("serve", { "UTF8_STRING=text:the real copy" });
        QVERIFY(real.waitUntilReady());
        QElapsedTimer sinceCopy;
        sinceCopy.start();
        QTRY_COMPARE_WITH_TIMEOUT(received, QStringList { "the real copy" }, 5000);
        QVERIFY2(sinceCopy.elapsed() <= 500 + 1000, QByteArray::number(sinceCopy.elapsed()));
        watch.stop();
        QVERIFY2(watch.longestMs() < 500, QByteArray::number(watch.longestMs()));
    }

    // ---- this process's text inputs ----

    // A text input exists (the hidden panel's search field, say): a hung
    // owner's change does not make it ask that owner for anything on this
    // thread, and a paste into it waits on nobody here.
    void textInputsLeaveTheClipboardToTheReader()
    {
        const TextInputClipboard textInputClipboard(
            [this]() -> Pasteboard & { return *m_pasteboard; });
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextInput { property int edits: 0; text: \"kept\"; "
                          "onTextEdited: ++edits }",
            QUrl());
        const std::unique_ptr<QObject> input(component.create());
        QVERIFY2(input, qPrintable(component.errorString()));
        QVERIFY(QMetaObject::invokeMethod(input.get(), "selectAll"));
        const auto paste = [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            QCoreApplication::sendEvent(input.get(), &press);
        };

        MainThreadWatch watch;
        const auto hung = takeClipboard("hang", eightFormats);
        QVERIFY(hung);
        paste();
        QTRY_COMPARE(hung->requests(), QStringList { "TARGETS" });
        // Only the reader asked, and only once.
        QCOMPARE(hung->requestsSoFar(), std::optional<QStringList>(QStringList { "TARGETS" }));
        watch.stop();
        QVERIFY2(watch.longestMs() < 500, QByteArray::number(watch.longestMs()));

        // The next owner ends the hung paste without a trace; pasting again
        // puts its text in place of the selection, as an edit by the user.
        const auto next = takeClipboard("serve", { "UTF8_STRING=text:pasted" });
        QVERIFY(next);
        paste();
        QTRY_COMPARE(input->property("text").toString(), QStringLiteral("pasted"));
        // Nothing more comes (no state tells when a stray commit would).
        QTest::qWait(200);
        QCOMPARE(input->property("text").toString(), QStringLiteral("pasted"));
        QCOMPARE(input->property("edits").toInt(), 1);
    }

    // ---- the real application ----

    // The session ends (SIGTERM) while a long copy is still being read, or
    // just after its last byte, while it is still being compared and
    // prepared: it is in the store, or counted as lost ("Quitting with",
    // status 2). An owner that stops sending midway cannot be waited for
    // past the quit's limit: counted.
    void copyBeingReadWhenToldToQuitIsKeptOrCounted_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("ownerSaid");
        QTest::addColumn<bool>("mayBeKept");
        QTest::newRow("right after its last byte")
            << QByteArray("serve") << QByteArray("sent") << true;
        QTest::newRow("its owner stopped sending midway")
            << QByteArray("pause-after-40") << QByteArray("paused") << false;
    }

    void copyBeingReadWhenToldToQuitIsKeptOrCounted()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, ownerSaid);
        QFETCH(bool, mayBeKept);

        AppHome home;
        QProcess velmora;
        const auto stop = qScopeGuard([&] {
            if (velmora.state() != QProcess::NotRunning) {
                velmora.kill();
                velmora.waitForFinished();
            }
        });
        std::optional<qint64> recorded = launchMonitoringVelmora(home, velmora);
        QVERIFY(recorded);

        constexpr qsizetype size = 30 * 1024 * 1024;
        Owner owner(mode, { QStringLiteral("UTF8_STRING=gen:%1:7").arg(size) });
        QVERIFY(owner.waitUntilReady());
        QVERIFY(QTest::qWaitFor([&] { return owner.said(ownerSaid); }, 20000));
        velmora.terminate();
        QVERIFY(velmora.waitForFinished(20000));
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);

        const QString output = QString::fromUtf8(velmora.readAllStandardError());
        const bool counted
            = output.contains(QStringLiteral("Quitting with 1 copy that could not be saved"));
        if (velmora.exitCode() == 0 && mayBeKept) {
            QVERIFY2(!counted, qPrintable(output));
            const AppRun::Stored stored = AppRun::storedEntries(home);
            QVERIFY2(stored.read, qPrintable(stored.error));
            QCOMPARE(stored.items.size(), *recorded + 1);
            QCOMPARE(stored.items.constLast()->textContent().value_or(QString()).size(), size);
        } else {
            QCOMPARE(velmora.exitCode(), 2);
            QVERIFY2(counted, qPrintable(output));
            QCOMPARE(home.entryCount(), *recorded);
        }
    }

    void applicationStaysResponsiveWhileAnOwnerHangs()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        const QProcessEnvironment env = home.environment();
        QProcess velmora;
        velmora.setProcessEnvironment(env);
        velmora.setProcessChannelMode(QProcess::ForwardedChannels);
        velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY(velmora.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (velmora.state() != QProcess::NotRunning) {
                velmora.kill();
                velmora.waitForFinished();
            }
        });

        const auto entries = [&home] { return home.entryCount(); };
        QTRY_COMPARE_WITH_TIMEOUT(entries(), 0, 20000);
        // Monitoring runs once a copy is recorded. One made before it started
        // counts as already seen, so copy again until one is.
        std::unique_ptr<Owner> first;
        int attempt = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                first = std::make_unique<Owner>("serve",
                    QStringList {
                        QStringLiteral("UTF8_STRING=text:monitoring runs %1").arg(++attempt) });
                return first->waitUntilReady()
                    && QTest::qWaitFor([&] { return entries() > 0; }, 1000);
            },
            20000));
        const qint64 recorded = entries();

        // An owner that announces eight formats and sends none of them: the
        // read waits on the bytes after its types.
        Owner stuck("targets-only", eightFormats);
        QVERIFY(stuck.waitUntilReady());
        QTRY_VERIFY_WITH_TIMEOUT(stuck.requests().size() >= 2, 3000);

        Owner real("serve", { "UTF8_STRING=text:copied while another owner hangs" });
        QVERIFY(real.waitUntilReady());
        QElapsedTimer sinceCopy;
        sinceCopy.start();
        QTRY_COMPARE_WITH_TIMEOUT(entries(), recorded + 1, 5000);
        QVERIFY2(sinceCopy.elapsed() <= 500 + 1000, QByteArray::number(sinceCopy.elapsed()));

        // While an owner that answers nothing holds the clipboard, the
        // program answers at once: a second launch has it open its panel
        // (search field and all), and SIGTERM ends it, once the read of that
        // owner's change has stalled (2 s) at most.
        Owner hung("hang", eightFormats);
        QVERIFY(hung.waitUntilReady());
        QTRY_VERIFY_WITH_TIMEOUT(!hung.requests().isEmpty(), 3000);
        QProcess toggle;
        toggle.setProcessEnvironment(env);
        toggle.start(VELMORA_EXECUTABLE, { "--toggle-panel" });
        QVERIFY(toggle.waitForFinished(10000));
        QCOMPARE(toggle.exitCode(), 0);
        QVERIFY2(QTest::qWaitFor(panelOnScreen, 10000), "the panel did not come on screen");

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        velmora.terminate();
        QVERIFY(velmora.waitForFinished(3000));
        QVERIFY2(sinceSignal.elapsed() <= 3000, QByteArray::number(sinceSignal.elapsed()));
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velmora.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], ownArgument) == 0)
        return ownClipboard(argc, argv);
    QApplication app(argc, argv);
    TestClipboardReadX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardread_x11.moc"
