// Start-up of the real program over a history of 10,000 and of 100,000
// entries (texts of
// many lengths and scripts, some formatted, links, files, a few hundred
// images with thumbnails and full-size files, thirty source applications),
// launched under the current X display beside its tray host, with onboarding
// completed. Each iteration is one launch; the counters are the means over
// the iterations (times in ms from the moment given):
//
//   tray_docked_ms    process start until the icon's window is mapped in
//                     the tray: its place is there, its picture is not yet
//                     (a tray that docks the icon before this bench has
//                     begun to watch its window, as one may on a busy
//                     machine, is seen to have done so a little later)
//   tray_ready_ms     process start until the program draws the icon in
//                     answer to an Expose sent to its window once docked:
//                     the icon is shown and the main thread takes events,
//                     the launch routine has ended (goal: 500)
//   capture_ms        from a copy made with xclip once the tray is ready
//                     until its entry is in the store file (the X server
//                     tells the program of the change; the newest entries
//                     are looked at every 5 ms)
//   first_capture_ms  process start until that entry is stored
//   rss_MB            resident memory (VmRSS) 2 s after that capture, once
//                     the panel's unseen first frame is drawn; the panel was
//                     never opened (goal: under 150)
//   anon_rss_MB       the anonymous part of rss_MB (RssAnon): the heap and
//                     stacks, without mapped files and libraries
//   peak_rss_MB       the process's peak resident memory (VmHWM) by then
//   panel_rss_MB, panel_anon_rss_MB, panel_pss_MB  resident memory (and its
//                     anonymous part, and the proportional set size) a
//                     second after the panel's third opening, still open
//   panel_first_ms    from the release of the global shortcut's key (sent
//                     through XTEST) until the drawing that first leaves the
//                     panel window showing entries (rows of text down its
//                     list: the server's clearing of a newly mapped window,
//                     an empty or black window, or one with only its header
//                     do not count), both on the X server's clock (X DAMAGE
//                     event times): the first opening after the launch, over
//                     the whole history (goal: 100 over 100,000 entries,
//                     150 over 10,000)
//   panel_blank_ms    how long the panel was mapped before its first drawing
//                     with any content (more than one colour): the time it
//                     showed as an empty or black window (goal: 0)
//   panel_again_blank_ms  the same for the second opening
//   panel_settled_ms  the same start until the panel's last drawing before
//                     250 ms without any (later loads of the view included)
//   panel_again_ms    as panel_first_ms for an opening after the panel was
//                     shown and hidden once
//   panel_command_ms  as panel_again_ms, from starting `velmora
//                     --toggle-panel` (a second process that hands the
//                     request over and ends)
//
// The iteration time is tray_ready_ms. The picture panel_first_ms stops at
// is saved as screenshots/startup-panel-first-frame.png beside this program.
//
// BM_SearchTyping (below) times keystrokes typed into the opened panel's
// search over the same history of 100,000 entries, also from outside.
//
// VELMORA_BENCH_EXECUTABLE names another build of the program to launch.
//
// Needs an X display (DISPLAY) with a system tray (the session's window
// manager) and xclip; without them it says so and skips.
#include "BenchHistory.h"
#include "BenchMemory.h"
#include "BenchSmoke.h"
#include "BundleInfo.h"
#include "ClipboardItemEntity.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/uio.h>
#include <vector>

namespace {

constexpr int kImageEvery = 400; // one entry in 400 is an image
constexpr int kApps = 30;
constexpr int kRetentionDays = 360;
constexpr quint32 kKeysymF12 = 0xffc9;
constexpr int kSettledGapMs = 250;

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---------------------------------------------------------------------------
// The history

const QStringList &words(int script)
{
    static const QList<QStringList> lists {
        QStringLiteral(
            "the error connection server request failed timeout retry function return value const "
            "meeting tomorrow please review document project deadline update release notes build "
            "password account email address invoice payment order shipping tracking number hello "
            "thanks regards team schedule call agenda budget report draft final version select "
            "from where insert into table column index query import class public static void")
            .split(' '),
        QStringLiteral("café résumé naïve façade déjà Straße Größe Müller über señor año niño "
                       "crème élève Zürich")
            .split(' '),
        QStringLiteral(
            "привет сервер ошибка подключение запрос документ встреча завтра проект отчёт")
            .split(' '),
        QStringLiteral(
            "こんにちは サーバー エラー 接続 会議 明日 資料 確認 お願いします プロジェクト")
            .split(' '),
        QStringLiteral("안녕하세요 서버 오류 연결 회의 내일 문서 확인 부탁드립니다 프로젝트")
            .split(' '),
        QStringLiteral("你好 服务器 错误 连接 会议 明天 文件 确认 项目 报告").split(' '),
    };
    return lists.at(script);
}

QString makeText(QRandomGenerator &random, int length)
{
    const int roll = random.bounded(100);
    const int script = roll < 75 ? 0
        : roll < 87              ? 1
        : roll < 91              ? 2
        : roll < 95              ? 3
        : roll < 98              ? 4
                                 : 5;
    QString text;
    text.reserve(length + 16);
    while (text.size() < length) {
        const QStringList &list = words(script > 0 && random.bounded(3) != 0 ? script : 0);
        text += list.at(random.bounded(list.size()));
        text += random.bounded(10) == 0
            ? (random.bounded(4) == 0 ? QStringLiteral(".\n") : QStringLiteral(". "))
            : QStringLiteral(" ");
    }
    return text;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture with some detail, so its PNG has a realistic size.
QImage picture(QRandomGenerator &random, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(random.bounded(360), 90, 230));
    QPainter painter(&image);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 160, 200));
        painter.drawEllipse(random.bounded(size.width()), random.bounded(size.height()),
            10 + random.bounded(size.width() / 3), 10 + random.bounded(size.height() / 3));
    }
    return image;
}

// The program's data folder inside `dataHome`, as the program names it.
QString dataFolderIn(const QString &dataHome)
{
    return QDir(dataHome).filePath(appDataFolderName(BundleInfo::mainBundleIdentifier()));
}

// Writes the history through the store's own model context, newest entry a
// minute ago and the oldest about 300 days back (inside the retention period
// set in the preferences, so the launch's expiry deletes nothing).
void buildHistory(const QString &dataFolder, int entries)
{
    QDir().mkpath(dataFolder + QStringLiteral("/Images"));
    auto container = openHistoryContainer(dataFolder);
    if (!container)
        qFatal("%s", qPrintable(container.error().description()));
    ModelContext &context = (*container)->mainContext();
    QRandomGenerator random(11);

    const QList<SourceAppInfoEntity *> apps
        = BenchHistory::insertSourceApps(context, kApps, QStringLiteral("org.example.App"),
            [&random] { return png(picture(random, QSize(24, 24))); });
    const QByteArray original = png(picture(random, QSize(1280, 800)));
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 spacingSeconds = qint64(300) * 24 * 3600 / entries;
    for (int i = 0; i < entries; ++i) {
        const int kind = random.bounded(100);
        ClipboardItemEntity *item = nullptr;
        if (i % kImageEvery == 0) {
            item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::image);
            const QImage image = picture(random, QSize(1280, 800));
            item->setTextContent(QStringLiteral("[Image]"));
            item->setImageThumbnail(
                png(image.scaled(180, 112, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            const QString path
                = QStringLiteral("%1/Images/%2_original.png")
                      .arg(dataFolder, item->id().toString(QUuid::WithoutBraces).toUpper());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(original) != original.size())
                qFatal("cannot write %s", qPrintable(path));
            item->setOriginalImagePath(path);
            item->setImageWidth(1280);
            item->setImageHeight(800);
        } else if (kind < 62) {
            item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
            // Mostly short, some paragraphs, a few long documents.
            const int roll = random.bounded(100);
            const int length = roll < 60 ? 5 + random.bounded(60)
                : roll < 95              ? 60 + random.bounded(600)
                                         : 1000 + random.bounded(9000);
            item->setTextContent(makeText(random, length));
            if (random.bounded(8) == 0) {
                item->setTextRichContent(QByteArray("<html><body><p><b>")
                    + makeText(random, 40).toUtf8() + "</b> " + makeText(random, 80).toUtf8()
                    + "</p></body></html>");
                item->setTextSubType(QStringLiteral("formatted"));
                item->setTextSubTypeFormat(QStringLiteral("html"));
            } else {
                item->setTextSubType(QStringLiteral("plain"));
            }
        } else if (kind < 87) {
            item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::link);
            const QString url = QStringLiteral("https://example.org/%1/articles/%2?ref=%3")
                                    .arg(words(0).at(random.bounded(words(0).size())))
                                    .arg(i)
                                    .arg(random.bounded(1000));
            item->setTextContent(url);
            item->setLinkURL(url);
            if (random.bounded(3) != 0) {
                item->setLinkTitle(makeText(random, 20 + random.bounded(40)));
                item->setLinkDescription(makeText(random, 60 + random.bounded(140)));
            }
        } else {
            item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::file);
            QJsonArray addresses;
            const int count = random.bounded(6) == 0 ? 2 + random.bounded(4) : 1;
            const QString folder
                = QStringLiteral("/home/user/Documents/%1").arg(words(0).at(random.bounded(20)));
            for (int f = 0; f < count; ++f)
                addresses.append(
                    QStringLiteral("file://%1/report-%2-%3.pdf").arg(folder).arg(i).arg(f));
            item->setFileURLs(QJsonDocument(addresses).toJson(QJsonDocument::Compact));
            item->setFilePath(
                count == 1 ? QStringLiteral("%1/report-%2-0.pdf").arg(folder).arg(i) : folder);
            item->setFileSizeBytes(1000 + random.bounded(5'000'000));
        }
        item->setTimestamp(now.addSecs(-60 - qint64(entries - 1 - i) * spacingSeconds));
        item->setIsBookmarked(random.bounded(60) == 0);
        item->setSourceAppInfo(apps.at(random.bounded(apps.size())));
        context.insert(item);
    }
    BenchHistory::saveOrStop(context);
}

struct Home
{
    std::unique_ptr<QTemporaryDir> temporary;
    QDir root;
    QString dataFolder;
};

// One home per history size, built on first use.
Home &home(int entries)
{
    static std::map<int, std::unique_ptr<Home>> homes;
    std::unique_ptr<Home> &slot = homes[entries];
    if (!slot)
        slot = std::make_unique<Home>();
    Home &h = *slot;
    if (!h.dataFolder.isEmpty())
        return h;
    // VELMORA_BENCH_HOMES names a folder where the histories are kept, one
    // folder per size, and taken again by later runs (to compare builds
    // over the same history without filling it anew; each launch adds its
    // copy to it).
    if (const QString kept = qEnvironmentVariable("VELMORA_BENCH_HOMES"); !kept.isEmpty()) {
        h.root = QDir(QDir(kept).filePath(QString::number(entries)));
        if (QFile::exists(dataFolderIn(h.root.filePath(QStringLiteral("data")))
                + QStringLiteral("/default.store"))) {
            h.dataFolder = dataFolderIn(h.root.filePath(QStringLiteral("data")));
            return h;
        }
    } else {
        h.temporary = std::make_unique<QTemporaryDir>();
        h.root = QDir(h.temporary->path());
    }
    for (const char *folder : { "home", "data", "config", "runtime" })
        h.root.mkpath(QLatin1String(folder));
    QFile::setPermissions(h.root.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    h.dataFolder = dataFolderIn(h.root.filePath(QStringLiteral("data")));
    const QString configFolder = dataFolderIn(h.root.filePath(QStringLiteral("config")));
    QDir().mkpath(configFolder);
    QFile preferences(configFolder + QStringLiteral("/preferences.json"));
    if (!preferences.open(QIODevice::WriteOnly))
        qFatal("cannot write the preferences");
    preferences.write(
        QJsonDocument(QJsonObject {
                          { QStringLiteral("hasCompletedOnboarding"), true },
                          { QStringLiteral("historyRetentionDays"), kRetentionDays },
                          { QStringLiteral("globalShortcut.toggleCompactPanel"),
                              QJsonObject { { QStringLiteral("key"), QStringLiteral("F12") } } },
                      })
            .toJson());
    preferences.close();
    buildHistory(h.dataFolder, entries);
    return h;
}

QProcessEnvironment programEnvironment(const Home &h)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QDir &root = h.root;
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    return env;
}

// Counts the newest entries holding `text`, reading the store file as
// another process would. Only the newest few are looked at: a look over
// every entry (no index serves the text) takes longer than the capture it
// times at 100,000 entries, and it is repeated until the entry is there.
class StoreReader
{
public:
    explicit StoreReader(const QString &storePath)
    {
        const QByteArray uri = QUrl::fromLocalFile(storePath).toEncoded() + "?mode=ro";
        if (sqlite3_open_v2(uri.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
            == SQLITE_OK) {
            sqlite3_busy_timeout(m_db, 50);
            sqlite3_prepare_v2(m_db,
                "SELECT count(*) FROM (SELECT textContent FROM ClipboardItemEntity ORDER BY pk "
                "DESC LIMIT 8) WHERE textContent = ?",
                -1, &m_count, nullptr);
        }
    }
    ~StoreReader()
    {
        sqlite3_finalize(m_count);
        sqlite3_close(m_db);
    }

    [[nodiscard]] qint64 entriesWithText(const QByteArray &text)
    {
        if (!m_count)
            return -1;
        sqlite3_reset(m_count);
        sqlite3_bind_text(m_count, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return sqlite3_step(m_count) == SQLITE_ROW ? sqlite3_column_int64(m_count, 0) : -1;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_count = nullptr;
};

qint64 statusKilobytes(qint64 pid, const char *key, const char *file = "status")
{
    return BenchMemory::kilobytesIn(
        QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)), key);
}

// ---------------------------------------------------------------------------
// The X server, seen from outside the program: which windows appear, when
// they are drawn (DAMAGE), and keys pressed through XTEST. Raw requests, so
// nothing beyond libxcb is needed.

xcb_extension_t damageExtension { "DAMAGE", 0 };
xcb_extension_t xtestExtension { "XTEST", 0 };

struct DamageQueryVersionRequest
{
    uint8_t major, minor;
    uint16_t length;
    uint32_t clientMajor, clientMinor;
};
struct DamageCreateRequest
{
    uint8_t major, minor;
    uint16_t length;
    uint32_t damage, drawable;
    uint8_t level, pad[3];
};
struct DamageSubtractRequest
{
    uint8_t major, minor;
    uint16_t length;
    uint32_t damage, repair, parts;
};
struct XTestFakeInputRequest
{
    uint8_t major, minor;
    uint16_t length;
    uint8_t type, detail;
    uint16_t pad0;
    uint32_t time, root, pad1, pad2;
    int16_t rootX, rootY;
    uint32_t pad3;
    uint16_t pad4;
    uint8_t pad5, deviceId;
};
static_assert(sizeof(DamageQueryVersionRequest) == 12 && sizeof(DamageCreateRequest) == 16
    && sizeof(DamageSubtractRequest) == 16 && sizeof(XTestFakeInputRequest) == 36);

constexpr uint8_t kDamageQueryVersion = 0, kDamageCreate = 1, kDamageSubtract = 3,
                  kDamageReportNonEmpty = 3;
constexpr uint8_t kXTestFakeInput = 2;

class XObserver
{
public:
    struct Window
    {
        xcb_window_t parent = XCB_NONE;
        bool mapped = false;
        bool everMapped = false;
        // Whether the latest mapping came after the window's drawings were
        // watched, so that none of its drawings can have been missed (the
        // program maps the panel once unseen at start, maybe before that).
        bool watchedBeforeMapped = true;
        // The number of our request whose answer told the window's state
        // once its events were watched: the events sent before it are older
        // news than that answer.
        uint16_t knownSince = 0;
        Clock::time_point mappedAt;
        struct Drawn
        {
            Clock::time_point received;
            uint32_t serverTime; // ms, the server's clock
            uint16_t sequence; // our last request handled before it
            // The bounding box of what was drawn, in the window.
            int16_t x = 0, y = 0;
            uint16_t width = 0, height = 0;
        };
        std::vector<Drawn> drawings;
    };

    XObserver()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        m_trayManager
            = selectionOwner(QByteArray("_NET_SYSTEM_TRAY_S") + QByteArray::number(screenNumber));
        m_xembedInfo = atom("_XEMBED_INFO");
        m_pid = atom("_NET_WM_PID");

        const xcb_query_extension_reply_t *damage
            = xcb_get_extension_data(m_connection, &damageExtension);
        const xcb_query_extension_reply_t *xtest
            = xcb_get_extension_data(m_connection, &xtestExtension);
        if (!damage || !damage->present || !xtest || !xtest->present)
            return;
        m_damageEvent = damage->first_event;
        DamageQueryVersionRequest version { 0, kDamageQueryVersion, 0, 1, 1 };
        free(xcb_wait_for_reply(m_connection,
            send(&damageExtension, kDamageQueryVersion, &version, sizeof version, false), nullptr));
        m_f12 = keycodeOf(kKeysymF12);
        // A window of ours whose property changes tell the server's time.
        m_clockWindow = xcb_generate_id(m_connection);
        const uint32_t clockMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, 0, m_clockWindow, m_root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &clockMask);
        m_clockProperty = atom("VELMORA_BENCH_CLOCK");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_usable = m_f12 != 0;
    }
    ~XObserver() { xcb_disconnect(m_connection); }

    [[nodiscard]] bool usable() const { return m_usable; }
    [[nodiscard]] bool hasTray() const { return m_trayManager != XCB_NONE; }

    // Forgets what it saw; windows created from now on are watched.
    void reset()
    {
        drainEvents();
        m_windows.clear();
    }

    // Processes events until `done` holds or `timeoutMs` passed.
    template <typename Done> bool waitUntil(Done done, int timeoutMs)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            drainEvents();
            if (done())
                return true;
            const Clock::time_point now = Clock::now();
            if (now >= deadline || xcb_connection_has_error(m_connection))
                return false;
            pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            const int waitMs = int(std::min<qint64>(
                5, std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
            poll(&descriptor, 1, waitMs);
        }
    }

    // The program's icon in the tray: a window of `pid` carrying XEmbed
    // information, mapped below the tray manager's window.
    [[nodiscard]] xcb_window_t trayIcon(qint64 pid)
    {
        for (auto &[window, info] : m_windows) {
            if (info.mapped && info.parent != m_root && info.parent != XCB_NONE
                && windowPid(window) == pid && hasProperty(window, m_xembedInfo)
                && isBelowTrayManager(window))
                return window;
        }
        return XCB_NONE;
    }

    // What is known of the windows of `pid`, as watched and as the server
    // tells now: for a failure's message.
    [[nodiscard]] QString describeWindowsOf(qint64 pid)
    {
        QStringList lines;
        for (auto &[window, info] : m_windows) {
            if (windowPid(window) != pid)
                continue;
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
            xcb_query_tree_reply_t *tree
                = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            lines.append(QStringLiteral("  window 0x%1 \"%2\"%3: seen %4 under 0x%5; "
                                        "the server: map state %6 under 0x%7%8")
                             .arg(window, 0, 16)
                             .arg(QString::fromUtf8(windowName(window)).remove(QChar(0)))
                             .arg(hasProperty(window, m_xembedInfo) ? " (XEmbed)" : "")
                             .arg(info.mapped ? "mapped" : "unmapped")
                             .arg(info.parent, 0, 16)
                             .arg(attributes ? attributes->map_state : -1)
                             .arg(tree ? tree->parent : 0, 0, 16)
                             .arg(isBelowTrayManager(window) ? ", in the tray" : ""));
            free(attributes);
            free(tree);
        }
        return lines.join(QLatin1Char('\n'));
    }

    // Whether a window of `pid` named `name`, other than `except`, has been
    // mapped and none is now.
    [[nodiscard]] bool shownAndHiddenWindowNamed(
        qint64 pid, const QByteArray &name, xcb_window_t except)
    {
        bool shown = false;
        for (auto &[window, info] : m_windows) {
            if (window == except || !info.everMapped || windowPid(window) != pid
                || windowName(window) != name)
                continue;
            if (info.mapped)
                return false;
            shown = true;
        }
        return shown;
    }

    // A mapped window of `pid` named `name`, other than `except`.
    [[nodiscard]] xcb_window_t mappedWindowNamed(
        qint64 pid, const QByteArray &name, xcb_window_t except)
    {
        for (auto &[window, info] : m_windows) {
            if (window != except && info.mapped && windowPid(window) == pid
                && windowName(window) == name)
                return window;
        }
        return XCB_NONE;
    }

    // Mapped with every ancestor mapped. The events the server generated
    // before answering are queued by then.
    [[nodiscard]] bool isViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return viewable;
    }

    [[nodiscard]] const Window *window(xcb_window_t window) const
    {
        const auto found = m_windows.find(window);
        return found == m_windows.end() ? nullptr : &found->second;
    }

    // Asks the owner of `window` to draw it again (an Expose event, as when
    // something that covered it went away): the drawing that follows shows
    // that the program's main thread takes events.
    void requestRedraw(xcb_window_t window, int width, int height)
    {
        xcb_expose_event_t event {};
        event.response_type = XCB_EXPOSE;
        event.window = window;
        event.width = uint16_t(width);
        event.height = uint16_t(height);
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_EXPOSURE,
            reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // The server's time now (ms): the time of a property change made after
    // every request sent so far.
    [[nodiscard]] std::optional<uint32_t> serverTime()
    {
        m_clockTime.reset();
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_clockWindow, m_clockProperty,
            XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_connection);
        waitUntil([this] { return m_clockTime.has_value(); }, 5000);
        return m_clockTime;
    }

    void pressF12() { fakeKey(2, m_f12); }
    void releaseF12() { fakeKey(3, m_f12); }
    // A key by its keysym (Latin-1 letters are their own keysyms), pressed
    // and released; false when the keyboard has no key for it.
    bool typeKeysym(quint32 keysym)
    {
        const xcb_keycode_t code = keycodeOf(keysym);
        if (!code)
            return false;
        fakeKey(2, code);
        fakeKey(3, code);
        return true;
    }
    // The same with Control held.
    bool typeKeysymWithControl(quint32 keysym)
    {
        constexpr quint32 kKeysymControlL = 0xffe3;
        const xcb_keycode_t control = keycodeOf(kKeysymControlL);
        if (!control)
            return false;
        fakeKey(2, control);
        const bool typed = typeKeysym(keysym);
        fakeKey(3, control);
        return typed;
    }

    // The window's current picture (32-bit pixels) and the number of the
    // request that took it: drawings reported with a lower number are in it.
    [[nodiscard]] std::pair<QImage, uint16_t> grab(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!geometry)
            return {};
        const int width = geometry->width, height = geometry->height;
        free(geometry);
        const xcb_get_image_cookie_t cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
            window, 0, 0, uint16_t(width), uint16_t(height), ~0u);
        xcb_get_image_reply_t *image = xcb_get_image_reply(m_connection, cookie, nullptr);
        if (!image)
            return {};
        QImage result;
        if (xcb_get_image_data_length(image) == width * height * 4)
            result = QImage(xcb_get_image_data(image), width, height, QImage::Format_RGB32).copy();
        free(image);
        return { result, uint16_t(cookie.sequence) };
    }

private:
    unsigned int send(
        xcb_extension_t *extension, uint8_t minor, void *request, size_t length, bool isVoid)
    {
        xcb_protocol_request_t info { 1, extension, minor, uint8_t(isVoid) };
        iovec parts[3] {};
        parts[1].iov_base = request;
        parts[1].iov_len = length;
        return xcb_send_request(m_connection, isVoid ? 0 : XCB_REQUEST_CHECKED, parts + 1, &info);
    }

    void fakeKey(uint8_t type, xcb_keycode_t code)
    {
        XTestFakeInputRequest request {};
        request.minor = kXTestFakeInput;
        request.type = type;
        request.detail = code;
        send(&xtestExtension, kXTestFakeInput, &request, sizeof request, true);
        xcb_flush(m_connection);
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }

    xcb_window_t selectionOwner(const QByteArray &selection)
    {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(m_connection,
            xcb_get_selection_owner(m_connection, atom(selection.constData())), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        free(reply);
        return owner;
    }

    xcb_keycode_t keycodeOf(quint32 keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(m_connection,
            xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
        if (!mapping)
            return 0;
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t found = 0;
        for (int code = 0; code < count && !found; ++code) {
            for (int column = 0; column < mapping->keysyms_per_keycode; ++column) {
                if (symbols[code * mapping->keysyms_per_keycode + column] == keysym) {
                    found = xcb_keycode_t(setup->min_keycode + code);
                    break;
                }
            }
        }
        free(mapping);
        return found;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        QByteArray value;
        if (reply && reply->type != XCB_NONE)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                xcb_get_property_value_length(reply));
        if (reply && reply->type != XCB_NONE && value.isEmpty())
            value = QByteArray(1, '\0'); // present but empty
        free(reply);
        return value;
    }
    bool hasProperty(xcb_window_t window, xcb_atom_t name)
    {
        return !property(window, name).isEmpty();
    }
    qint64 windowPid(xcb_window_t window)
    {
        const QByteArray value = property(window, m_pid);
        return value.size() == 4 ? qint64(*reinterpret_cast<const uint32_t *>(value.constData()))
                                 : -1;
    }
    QByteArray windowName(xcb_window_t window) { return property(window, XCB_ATOM_WM_NAME); }

    bool isBelowTrayManager(xcb_window_t window)
    {
        while (window != XCB_NONE && window != m_root) {
            xcb_query_tree_reply_t *tree
                = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            if (!tree)
                return false;
            window = tree->parent;
            free(tree);
            if (window == m_trayManager)
                return true;
        }
        return false;
    }

    // Watches a window created on the root: its mappings and reparenting
    // (its own structure events) and its drawings (DAMAGE). Those events
    // come only once the server has taken the request to send them, and
    // another client may map or reparent the window first: a tray docks
    // an icon by reparenting it into itself (which unmaps the window on the
    // root and maps it in the tray) as soon as the icon asks, and the
    // mapping in the tray is told only to the window's own watchers and the
    // tray's. So the window's state is asked for once its events are
    // watched, and the events about it sent before that answer are dropped
    // as older.
    void watch(xcb_window_t window, xcb_window_t parent)
    {
        Window &info = m_windows[window];
        info.parent = parent;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
        DamageCreateRequest create { 0, kDamageCreate, 0, xcb_generate_id(m_connection), window,
            kDamageReportNonEmpty, {} };
        send(&damageExtension, kDamageCreate, &create, sizeof create, true);
        const xcb_get_window_attributes_cookie_t attributesAsked
            = xcb_get_window_attributes(m_connection, window);
        const xcb_query_tree_cookie_t treeAsked = xcb_query_tree(m_connection, window);
        info.knownSince = uint16_t(attributesAsked.sequence);
        m_catchingUp.push_back(window);
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(m_connection, attributesAsked, nullptr);
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, treeAsked, nullptr);
        if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
            // Mapped before its drawings were watched: since about now.
            info.mapped = true;
            info.everMapped = true;
            info.mappedAt = Clock::now();
            info.watchedBeforeMapped = false;
        }
        if (tree)
            info.parent = tree->parent;
        free(attributes);
        free(tree);
    }

    // Whether `event` (about a watched window) was sent before the answer
    // that told the window's state, which holds what it says. Those events
    // came before the answer, so they are all handled in the same
    // drainEvents() as the watch() that asked (and sequence numbers are
    // compared only that soon, long before they wrap around).
    [[nodiscard]] bool olderThanKnown(const xcb_generic_event_t *event, xcb_window_t window) const
    {
        if (std::find(m_catchingUp.begin(), m_catchingUp.end(), window) == m_catchingUp.end())
            return false;
        const auto found = m_windows.find(window);
        return found != m_windows.end()
            && int16_t(uint16_t(event->sequence - found->second.knownSince)) < 0;
    }

    void drainEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            handle(event, Clock::now());
            free(event);
        }
        m_catchingUp.clear();
    }

    void handle(xcb_generic_event_t *event, Clock::time_point when)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (created->parent == m_root)
                watch(created->window, m_root);
        } else if (type == XCB_REPARENT_NOTIFY) {
            const auto *reparented = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
            if (olderThanKnown(event, reparented->window))
                return;
            if (auto found = m_windows.find(reparented->window); found != m_windows.end())
                found->second.parent = reparented->parent;
        } else if (type == XCB_MAP_NOTIFY) {
            const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (olderThanKnown(event, mapped->window))
                return;
            if (auto found = m_windows.find(mapped->window); found != m_windows.end()) {
                found->second.mapped = true;
                found->second.everMapped = true;
                found->second.mappedAt = when;
                // Told after the window's state was known: its drawings
                // were watched by then.
                found->second.watchedBeforeMapped = true;
            }
        } else if (type == XCB_UNMAP_NOTIFY) {
            const auto *unmapped = reinterpret_cast<xcb_unmap_notify_event_t *>(event);
            if (olderThanKnown(event, unmapped->window))
                return;
            if (auto found = m_windows.find(unmapped->window); found != m_windows.end())
                found->second.mapped = false;
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *changed = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (changed->window == m_clockWindow)
                m_clockTime = changed->time;
        } else if (type == XCB_DESTROY_NOTIFY) {
            m_windows.erase(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
        } else if (m_damageEvent && type == m_damageEvent) {
            // type, level, sequence, drawable, damage, ...
            uint32_t drawable = 0, damage = 0, serverTime = 0;
            memcpy(&drawable, reinterpret_cast<const char *>(event) + 4, 4);
            memcpy(&damage, reinterpret_cast<const char *>(event) + 8, 4);
            memcpy(&serverTime, reinterpret_cast<const char *>(event) + 12, 4);
            // ... area: x, y, width, height
            int16_t areaX = 0, areaY = 0;
            uint16_t areaWidth = 0, areaHeight = 0;
            memcpy(&areaX, reinterpret_cast<const char *>(event) + 16, 2);
            memcpy(&areaY, reinterpret_cast<const char *>(event) + 18, 2);
            memcpy(&areaWidth, reinterpret_cast<const char *>(event) + 20, 2);
            memcpy(&areaHeight, reinterpret_cast<const char *>(event) + 22, 2);
            if (auto found = m_windows.find(drawable);
                found != m_windows.end() && found->second.mapped)
                found->second.drawings.push_back(
                    { when, serverTime, event->sequence, areaX, areaY, areaWidth, areaHeight });
            // Repaired at once, so the next drawing reports again.
            DamageSubtractRequest subtract { 0, kDamageSubtract, 0, damage, XCB_NONE, XCB_NONE };
            send(&damageExtension, kDamageSubtract, &subtract, sizeof subtract, true);
            xcb_flush(m_connection);
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_trayManager = XCB_NONE;
    xcb_atom_t m_xembedInfo = XCB_NONE, m_pid = XCB_NONE;
    uint8_t m_damageEvent = 0;
    xcb_keycode_t m_f12 = 0;
    bool m_usable = false;
    xcb_window_t m_clockWindow = XCB_NONE;
    xcb_atom_t m_clockProperty = XCB_NONE;
    std::optional<uint32_t> m_clockTime;
    std::map<xcb_window_t, Window> m_windows;
    // The windows watched in the current drainEvents(), whose older events
    // may still come in it.
    std::vector<xcb_window_t> m_catchingUp;
};

// Whether a picture shows more than one colour: a window the server has
// only cleared, or whose program has not drawn yet, shows one.
bool hasContent(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0) & 0xffffff;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if ((image.pixel(x, y) & 0xffffff) != first)
                return true;
    return false;
}

// Whether a picture of the panel shows entries: below its header, left of
// nothing and right of its sidebar (the right three quarters, from an
// eighth of the height down), at least four separate bands of rows carry
// ink: pixels far lighter or darker than most of their row. Cards and the
// window's background differ too little to count; an empty list, a lone
// message or a busy indicator make at most two bands.
bool showsEntries(const QImage &image)
{
    if (image.isNull())
        return false;
    const auto lightness = [](QRgb pixel) {
        return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
    };
    const int left = image.width() / 4;
    int bands = 0;
    bool inBand = false;
    for (int y = image.height() / 8; y < image.height(); ++y) {
        std::vector<int> row;
        for (int x = left; x < image.width(); ++x)
            row.push_back(lightness(image.pixel(x, y)));
        std::vector<int> sorted = row;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int median = sorted[sorted.size() / 2];
        const auto ink = std::count_if(
            row.begin(), row.end(), [median](int value) { return std::abs(value - median) > 64; });
        const bool inked = ink >= 3;
        if (inked && !inBand)
            ++bands;
        inBand = inked;
    }
    return bands >= 4;
}

// The panel's drawings after `since` (the server's ms): the first that left
// it showing entries, and the last before a quiet gap of kSettledGapMs; and
// how long the mapped window went without any picture of its own (empty or
// black) before its first drawing with content.
struct Drawing
{
    double firstMs = -1;
    double settledMs = -1;
    double blankMs = -1;
};

Drawing drawingOf(
    XObserver &x, xcb_window_t window, uint32_t since, int timeoutMs, QImage *firstFrame = nullptr)
{
    Drawing result;
    const auto drawings = [&] {
        std::vector<XObserver::Window::Drawn> list;
        if (const XObserver::Window *info = x.window(window))
            for (const XObserver::Window::Drawn &drawn : info->drawings)
                if (int32_t(drawn.serverTime - since) >= 0)
                    list.push_back(drawn);
        return list;
    };
    // Each drawing is looked at as it is reported; the picture then taken
    // holds every drawing reported before the request that took it.
    size_t seen = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (result.firstMs < 0) {
        const int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || !x.waitUntil([&] { return drawings().size() > seen; }, left))
            return result;
        const auto [picture, taken] = x.grab(window);
        x.waitUntil([] { return false; }, 0);
        const auto list = drawings();
        seen = list.size();
        if (result.blankMs < 0 && hasContent(picture) && !list.empty()) {
            if (const XObserver::Window *info = x.window(window))
                result.blankMs = std::max(0.0, msBetween(info->mappedAt, list.back().received));
        }
        if (!showsEntries(picture))
            continue;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (uint16_t(taken - it->sequence) < 0x8000 && it->sequence != taken) {
                result.firstMs = double(it->serverTime - since);
                break;
            }
        }
        if (firstFrame)
            *firstFrame = picture;
    }
    x.waitUntil(
        [&] { return msBetween(drawings().back().received, Clock::now()) >= kSettledGapMs; }, 5000);
    result.settledMs = double(drawings().back().serverTime - since);
    return result;
}

void saveScreenshot(const QImage &image, const QString &name)
{
    if (image.isNull())
        return;
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name);
}

// The program launched: this build's, or another build's named by
// VELMORA_BENCH_EXECUTABLE (to compare builds over the same histories).
QString velmoraExecutable()
{
    return qEnvironmentVariable("VELMORA_BENCH_EXECUTABLE", QStringLiteral(VELMORA_EXECUTABLE));
}

struct Figures
{
    double trayDocked = 0, trayReady = 0, capture = 0, firstCapture = 0, rss = 0, anonRss = 0,
           peakRss = 0;
    double panelRss = 0, panelAnonRss = 0, panelPss = 0;
    double panelFirst = 0, panelSettled = 0, panelAgain = 0, panelCommand = 0;
    double panelBlank = 0, panelAgainBlank = 0;
};

} // namespace

static void BM_StartupWithLargeHistory(benchmark::State &state)
{
    XObserver x;
    if (!x.usable() || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        state.SkipWithError("needs an X display with DAMAGE and XTEST, and xclip");
        return;
    }
    if (!x.hasTray()) {
        state.SkipWithError(
            "needs a system tray on the display (run it under scripts/with-session)");
        return;
    }
    Home &h = home(int(state.range(0)));
    StoreReader store(h.dataFolder + QStringLiteral("/default.store"));

    Figures sum;
    int launches = 0;
    for (auto _ : state) {
        x.reset();
        QProcess velmora;
        velmora.setProcessEnvironment(programEnvironment(h));
        velmora.setStandardOutputFile(QProcess::nullDevice());
        velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const Clock::time_point started = Clock::now();
        velmora.start(velmoraExecutable(), {});
        if (!velmora.waitForStarted(10000)) {
            state.SkipWithError("velmora did not start");
            return;
        }
        const qint64 pid = velmora.processId();
        const auto fail = [&](const char *why) {
            state.SkipWithError(why);
            velmora.kill();
            velmora.waitForFinished(5000);
        };

        // (a) The icon's place in the tray, then its picture drawn by the
        // program once its main thread takes events.
        xcb_window_t icon = XCB_NONE;
        if (!x.waitUntil([&] { return (icon = x.trayIcon(pid)) != XCB_NONE; }, 30000)) {
            fprintf(stderr, "the program's windows:\n%s\n", qPrintable(x.describeWindowsOf(pid)));
            fail("the tray icon did not appear");
            return;
        }
        const Clock::time_point docked = x.window(icon)->mappedAt;
        // The server paints the window's background when it becomes
        // viewable; that drawing is not the program's.
        if (!x.waitUntil([&] { return x.isViewable(icon); }, 30000)) {
            fail("the tray icon is not shown");
            return;
        }
        x.waitUntil([] { return false; }, 0);
        const Clock::time_point asked = Clock::now();
        x.requestRedraw(icon, 64, 64);
        const auto drawnSince = [&](Clock::time_point since) {
            const XObserver::Window *info = x.window(icon);
            return info && !info->drawings.empty() && info->drawings.back().received > since;
        };
        if (!x.waitUntil([&] { return drawnSince(asked); }, 30000)) {
            fail("the program did not draw its tray icon");
            return;
        }
        const Clock::time_point ready = std::find_if(x.window(icon)->drawings.begin(),
            x.window(icon)->drawings.end(), [&](const XObserver::Window::Drawn &drawn) {
                return drawn.received > asked;
            })->received;

        // (b) The first capture.
        const QByteArray text
            = "startup bench copy " + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        const Clock::time_point copied = Clock::now();
        // xclip stays in the foreground (-quiet) and owns the clipboard
        // until it is ended: once the copy is stored, or with this scope on
        // every other way out, so no copy of it outlives the run.
        QProcess xclip;
        const auto endXclip = qScopeGuard([&xclip] {
            if (xclip.state() != QProcess::NotRunning) {
                xclip.terminate();
                if (!xclip.waitForFinished(2000)) {
                    xclip.kill();
                    xclip.waitForFinished(2000);
                }
            }
        });
        // It tells on its output of each request it serves.
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.setStandardErrorFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("xclip"),
            { "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i" });
        xclip.waitForStarted();
        xclip.write(text);
        // No event loop runs here to hand the text over: it is written now,
        // and the end of input tells xclip to take the clipboard.
        xclip.waitForBytesWritten(5000);
        xclip.closeWriteChannel();
        if (!x.waitUntil([&] { return store.entriesWithText(text) > 0; }, 20000)) {
            fail("the copy was not stored");
            return;
        }
        const Clock::time_point stored = Clock::now();
        xclip.terminate();
        xclip.waitForFinished(2000);

        // (c) Memory with the panel never opened, once the launch has
        // settled: the panel draws its first frame unseen a second after the
        // clipboard was last seen to change.
        QThread::msleep(2000);
        const qint64 rssKb = statusKilobytes(pid, "VmRSS:");
        const qint64 peakKb = statusKilobytes(pid, "VmHWM:");
        const qint64 anonKb = statusKilobytes(pid, "RssAnon:");

        // (d) The panel: first opening, a hide, a second opening, and an
        // opening by a second launch. The clock starts as the key goes up
        // (the shortcut acts on the release).
        uint32_t pressed = 0;
        const auto toggleWithKey = [&] {
            x.pressF12();
            QThread::msleep(20);
            x.releaseF12();
            pressed = x.serverTime().value_or(0);
        };
        // The panel's unseen first frame maps it for a moment, later on a
        // busy machine: the key is pressed once that showing has ended (or
        // after 10 s without one seen), and only a mapping after the key
        // counts.
        x.waitUntil([&] { return x.shownAndHiddenWindowNamed(pid, "Velmora", icon); }, 10000);
        const Clock::time_point keyed = Clock::now();
        toggleWithKey();
        xcb_window_t panel = XCB_NONE;
        if (!x.waitUntil(
                [&] {
                    panel = x.mappedWindowNamed(pid, "Velmora", icon);
                    return panel != XCB_NONE && x.window(panel)->mappedAt >= keyed;
                },
                10000)) {
            fail("the global shortcut did not open the panel");
            return;
        }
        if (!x.window(panel)->watchedBeforeMapped) {
            fprintf(stderr, "the program's windows:\n%s\n", qPrintable(x.describeWindowsOf(pid)));
            fail("the panel was shown before its drawings could be watched");
            return;
        }
        QImage firstFrame;
        const Drawing first = drawingOf(x, panel, pressed, 10000, &firstFrame);
        if (launches == 0)
            saveScreenshot(
                firstFrame, QStringLiteral("startup-panel-first-frame-%1.png").arg(state.range(0)));

        const auto panelMapped = [&] { return x.window(panel) && x.window(panel)->mapped; };
        toggleWithKey();
        x.waitUntil([&] { return !panelMapped(); }, 5000);
        x.waitUntil([] { return false; }, 300);
        toggleWithKey();
        const Drawing again
            = x.waitUntil(panelMapped, 5000) ? drawingOf(x, panel, pressed, 10000) : Drawing {};
        toggleWithKey();
        x.waitUntil([&] { return !panelMapped(); }, 5000);
        x.waitUntil([] { return false; }, 300);

        pressed = x.serverTime().value_or(0);
        QProcess second;
        second.setProcessEnvironment(programEnvironment(h));
        second.start(velmoraExecutable(), { QStringLiteral("--toggle-panel") });
        const Drawing command
            = x.waitUntil(panelMapped, 10000) ? drawingOf(x, panel, pressed, 10000) : Drawing {};
        second.waitForFinished(10000);

        // (e) Memory with the panel open (the third opening), once it has
        // settled.
        x.waitUntil([] { return false; }, 1000);
        const qint64 panelRssKb = statusKilobytes(pid, "VmRSS:");
        const qint64 panelAnonKb = statusKilobytes(pid, "RssAnon:");
        const qint64 panelPssKb = statusKilobytes(pid, "Pss:", "smaps_rollup");

        velmora.terminate();
        if (!velmora.waitForFinished(20000) || velmora.exitCode() != 0) {
            fail("velmora did not end cleanly");
            return;
        }
        if (first.firstMs < 0 || again.firstMs < 0 || command.firstMs < 0) {
            state.SkipWithError("the panel was not drawn");
            return;
        }

        state.SetIterationTime(msBetween(started, ready) / 1000.0);
        sum.trayDocked += msBetween(started, docked);
        sum.trayReady += msBetween(started, ready);
        sum.capture += msBetween(copied, stored);
        sum.firstCapture += msBetween(started, stored);
        sum.rss += rssKb / 1024.0;
        sum.peakRss += peakKb / 1024.0;
        sum.anonRss += anonKb / 1024.0;
        sum.panelRss += panelRssKb / 1024.0;
        sum.panelAnonRss += panelAnonKb / 1024.0;
        sum.panelPss += panelPssKb / 1024.0;
        sum.panelFirst += first.firstMs;
        sum.panelSettled += first.settledMs;
        sum.panelAgain += again.firstMs;
        sum.panelCommand += command.firstMs;
        sum.panelBlank += first.blankMs;
        sum.panelAgainBlank += again.blankMs;
        ++launches;
    }
    if (launches == 0)
        return;
    state.counters["tray_docked_ms"] = sum.trayDocked / launches;
    state.counters["tray_ready_ms"] = sum.trayReady / launches;
    state.counters["capture_ms"] = sum.capture / launches;
    state.counters["first_capture_ms"] = sum.firstCapture / launches;
    state.counters["rss_MB"] = sum.rss / launches;
    state.counters["peak_rss_MB"] = sum.peakRss / launches;
    state.counters["anon_rss_MB"] = sum.anonRss / launches;
    state.counters["panel_rss_MB"] = sum.panelRss / launches;
    state.counters["panel_anon_rss_MB"] = sum.panelAnonRss / launches;
    state.counters["panel_pss_MB"] = sum.panelPss / launches;
    state.counters["panel_first_ms"] = sum.panelFirst / launches;
    state.counters["panel_settled_ms"] = sum.panelSettled / launches;
    state.counters["panel_again_ms"] = sum.panelAgain / launches;
    state.counters["panel_command_ms"] = sum.panelCommand / launches;
    state.counters["panel_blank_ms"] = sum.panelBlank / launches;
    state.counters["panel_again_blank_ms"] = sum.panelAgainBlank / launches;
}
// Queries typed into the panel's search through XTEST, letter by letter
// and erased again, over the history of 100,000 entries, each keystroke
// timed from outside the program: from the server's time once the key has
// been handled to the panel's last drawing before it has been quiet for
// kTypingQuietMs (X DAMAGE event times), so a change drawn late, such as a
// part of the window that moves on a while after the list, counts. Changes
// are found by comparing the window's pictures (the server reports every
// drawing as the whole window); the text cursor's blink is not one. The
// panel is opened once, with the global shortcut, and its search field
// given the keyboard (Ctrl+F) before the first key. Counters: slowest_ms,
// median_ms, over_50ms (keystrokes that took longer), first_ms (the first
// keystroke), after_pause_ms (the first after a pause of 20 s before the
// second query), late (keystrokes whose picture changed again more than
// 300 ms after its first change; where is printed), keystrokes. The
// pictures of the first such keystroke are saved as
// screenshots/typing-late-N.png beside this program.
const int kTypingQuietMs = BenchSmoke::size(1200, 300);
const int kTypingPauseMs = BenchSmoke::size(20000, 0);

// The smallest rectangle holding every pixel that differs (empty: none).
static QRect changedArea(const QImage &before, const QImage &after)
{
    if (before.size() != after.size())
        return after.rect();
    int left = after.width(), top = after.height(), right = -1, bottom = -1;
    for (int y = 0; y < after.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x) {
            if ((a[x] & 0xffffff) != (b[x] & 0xffffff)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

static void BM_SearchTyping(benchmark::State &state)
{
    XObserver x;
    if (!x.usable() || !x.hasTray()) {
        state.SkipWithError("needs an X display with DAMAGE, XTEST and a tray");
        return;
    }
    Home &h = home(int(state.range(0)));
    const QStringList queries = BenchSmoke::active()
        ? QStringList { QStringLiteral("zebra"), QStringLiteral("call") }
        : QStringList { QStringLiteral("meeting tomorrow"), QStringLiteral("invoice payment"),
              QStringLiteral("password reset"), QStringLiteral("zebra"),
              QStringLiteral("build release notes"), QStringLiteral("schedule call agenda"),
              QStringLiteral("tracking number"), QStringLiteral("server request failed") };
    constexpr quint32 kKeysymBackSpace = 0xff08;
    std::vector<double> times;
    size_t afterPause = 0;
    int late = 0;
    bool savedLate = false;
    for (auto _ : state) {
        x.reset();
        QProcess velmora;
        velmora.setProcessEnvironment(programEnvironment(h));
        velmora.setStandardOutputFile(QProcess::nullDevice());
        velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        velmora.start(velmoraExecutable(), {});
        if (!velmora.waitForStarted(10000)) {
            state.SkipWithError("velmora did not start");
            return;
        }
        const qint64 pid = velmora.processId();
        const auto end = qScopeGuard([&velmora] {
            velmora.terminate();
            if (!velmora.waitForFinished(20000))
                velmora.kill();
            velmora.waitForFinished(5000);
        });
        xcb_window_t icon = XCB_NONE;
        if (!x.waitUntil([&] { return (icon = x.trayIcon(pid)) != XCB_NONE; }, 30000)) {
            fprintf(stderr, "the program's windows:\n%s\n", qPrintable(x.describeWindowsOf(pid)));
            state.SkipWithError("the tray icon did not appear");
            return;
        }
        // The launch has ended once the program draws its icon when asked;
        // the shortcut is taken from then on. (The panel's unseen first
        // frame maps it for a moment too: only a mapping after the key
        // counts.)
        if (!x.waitUntil([&] { return x.isViewable(icon); }, 30000)) {
            state.SkipWithError("the tray icon is not shown");
            return;
        }
        const Clock::time_point askedToDraw = Clock::now();
        x.requestRedraw(icon, 64, 64);
        x.waitUntil(
            [&] {
                const XObserver::Window *info = x.window(icon);
                return info && !info->drawings.empty()
                    && info->drawings.back().received > askedToDraw;
            },
            30000);
        x.waitUntil([] { return false; }, 3000);
        const Clock::time_point asked = Clock::now();
        x.pressF12();
        QThread::msleep(20);
        x.releaseF12();
        xcb_window_t panel = XCB_NONE;
        x.waitUntil(
            [&] {
                panel = x.mappedWindowNamed(pid, "Velmora", icon);
                return panel != XCB_NONE && x.window(panel)->mappedAt >= asked;
            },
            10000);
        if (panel == XCB_NONE) {
            state.SkipWithError("the global shortcut did not open the panel");
            return;
        }
        // Nothing drawn for kTypingQuietMs, counted from `since` at the
        // earliest.
        const auto quietSince = [&](Clock::time_point since) {
            return [&x, panel, since] {
                const XObserver::Window *info = x.window(panel);
                Clock::time_point last = since;
                if (info && !info->drawings.empty())
                    last = std::max(last, info->drawings.back().received);
                return msBetween(last, Clock::now()) >= kTypingQuietMs;
            };
        };
        // Opened and settled, the search field given the keyboard (Ctrl+F).
        x.waitUntil(quietSince(Clock::now()), 10000);
        x.typeKeysymWithControl('f');
        x.waitUntil(quietSince(Clock::now()), 10000);

        // What the window shows: each drawing is looked at, and a change of
        // the picture is kept with the time of the newest drawing the
        // picture holds. The text cursor's blink (a change at most 3 pixels
        // wide) is no change: it goes on while nothing else does.
        QImage shown = x.grab(panel).first;
        size_t seen = x.window(panel) ? x.window(panel)->drawings.size() : 0;
        struct Change
        {
            uint32_t serverTime;
            QRect area;
            QImage picture;
        };
        const auto lookAtDrawings = [&](std::vector<Change> &changes) {
            const XObserver::Window *info = x.window(panel);
            if (!info || info->drawings.size() <= seen)
                return;
            seen = info->drawings.size();
            const auto [picture, taken] = x.grab(panel);
            x.waitUntil([] { return false; }, 0);
            const QRect area = changedArea(shown, picture);
            shown = picture;
            if (area.isEmpty() || area.width() <= 3)
                return;
            uint32_t at = 0;
            for (auto it = info->drawings.rbegin(); it != info->drawings.rend(); ++it) {
                if (uint16_t(taken - it->sequence) < 0x8000 && it->sequence != taken) {
                    at = it->serverTime;
                    break;
                }
            }
            changes.push_back({ at, area, picture });
        };
        const auto type = [&](quint32 keysym) {
            std::vector<Change> before; // the blink since the last key
            lookAtDrawings(before);
            if (!x.typeKeysym(keysym))
                return;
            const uint32_t handled = x.serverTime().value_or(0);
            std::vector<Change> changes;
            Clock::time_point lastChange = Clock::now();
            const Clock::time_point deadline = lastChange + std::chrono::seconds(10);
            while (
                msBetween(lastChange, Clock::now()) < kTypingQuietMs && Clock::now() < deadline) {
                const size_t before = changes.size();
                x.waitUntil(
                    [&] {
                        const XObserver::Window *info = x.window(panel);
                        return (info && info->drawings.size() > seen)
                            || msBetween(lastChange, Clock::now()) >= kTypingQuietMs;
                    },
                    kTypingQuietMs);
                lookAtDrawings(changes);
                if (changes.size() > before)
                    lastChange = Clock::now();
            }
            if (changes.empty()) {
                times.push_back(0);
                return;
            }
            times.push_back(double(int32_t(changes.back().serverTime - handled)));
            if (int32_t(changes.back().serverTime - changes.front().serverTime) > 300) {
                ++late;
                for (const Change &change : changes) {
                    if (int32_t(change.serverTime - changes.front().serverTime) > 300)
                        fprintf(stderr, "late change %d ms after the key: %dx%d at %d,%d\n",
                            int32_t(change.serverTime - handled), change.area.width(),
                            change.area.height(), change.area.x(), change.area.y());
                }
                if (!savedLate) {
                    savedLate = true;
                    for (size_t i = 0; i < changes.size(); ++i)
                        saveScreenshot(
                            changes[i].picture, QStringLiteral("typing-late-%1.png").arg(i));
                }
            }
        };
        for (const QString &query : queries) {
            if (&query == &queries.at(1)) {
                // A pause longer than the one after which the history's
                // texts may leave memory while no window shows them.
                x.waitUntil([] { return false; }, kTypingPauseMs);
                afterPause = times.size();
            }
            for (const QChar letter : query)
                type(letter.unicode());
            for (qsizetype n = 0; n < query.size(); ++n)
                type(kKeysymBackSpace);
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["slowest_ms"] = sorted.empty() ? 0 : sorted.back();
    state.counters["median_ms"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    state.counters["over_50ms"]
        = double(std::count_if(sorted.begin(), sorted.end(), [](double t) { return t > 50; }));
    state.counters["late"] = late;
    state.counters["keystrokes"] = double(sorted.size());
    state.counters["first_ms"] = times.empty() ? 0 : times.front();
    state.counters["after_pause_ms"] = afterPause < times.size() ? times[afterPause] : 0;
}

BENCHMARK(BM_StartupWithLargeHistory)
    ->Arg(BenchSmoke::size(10'000, 1'000))
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(BenchSmoke::iterations(3));

BENCHMARK(BM_SearchTyping)
    ->Arg(BenchSmoke::size(100'000, 1'000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(1));

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fputs("bench_startup: DISPLAY is not set; run it under an X server with a tray "
              "(xvfb-run ... scripts/with-session). Skipped.\n",
            stderr);
        return 0;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
