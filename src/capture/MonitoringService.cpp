#include "MonitoringService.h"

#include "BundleInfo.h"
#include "ClipboardContentPolicy.h"
#include "ExcludedAppsExcluding.h"
#include "Logging.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "Pasteboard.h"
#include "PasteboardClassification.h"
#include "SourceAppDetector.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace {

// Paths never contain NUL, so joining them with it keeps two different
// selections apart whatever characters their names hold.
constexpr QChar pathSeparator = QChar(0);

// A timer with a zero or absurd interval would spin the main thread; the
// policy only offers half a second and up.
constexpr int minimumIntervalMs = 100;

} // namespace

MonitoringService::MonitoringService(MonitoringPolicyScheduling &monitoringPolicy,
    const ExcludedAppsExcluding &excludedAppsService, PasteboardProvider pasteboardProvider,
    TypeDetector typeDetector, SourceAppDetectorFunction sourceAppDetector,
    NotificationCenter *notificationCenter, QObject *parent)
    : QObject(parent)
    , m_monitoringPolicy(monitoringPolicy)
    , m_excludedAppsService(excludedAppsService)
    , m_pasteboardProvider(pasteboardProvider
              ? std::move(pasteboardProvider)
              : PasteboardProvider([]() -> Pasteboard & { return Pasteboard::general(); }))
    , m_typeDetector(typeDetector ? std::move(typeDetector) : TypeDetector(&detectItemType))
    , m_sourceAppDetector(sourceAppDetector ? std::move(sourceAppDetector)
                                            : SourceAppDetectorFunction(&SourceAppDetector::detect))
    , m_notificationCenter(
          notificationCenter ? *notificationCenter : NotificationCenter::defaultCenter())
{
    m_monitoringPolicy.setOnPollingIntervalChanged(
        [weak = QPointer<MonitoringService>(this)](double) {
            if (weak)
                weak->restartMonitoring();
        });
}

MonitoringService::~MonitoringService()
{
    if (!m_timer)
        return;
    // The timer belongs to the main thread and may only be stopped there.
    if (QThread::currentThread() == m_timer->thread())
        delete m_timer;
    else
        m_timer->deleteLater();
}

const QString &MonitoringService::clipboardDidDetectNewContentName()
{
    static const QString name = QStringLiteral("clipboardDidDetectNewContent");
    return name;
}

void MonitoringService::startMonitoring()
{
    if (m_isMonitoring)
        return;
    setIsMonitoring(true);

    const qint64 count = m_pasteboardProvider().changeCount();
    if (count != m_lastChangeCount)
        setLastChangeCount(count);

    const double interval = m_monitoringPolicy.pollingInterval();
    const int intervalMs = std::isfinite(interval)
        ? std::max(minimumIntervalMs, int(std::lround(interval * 1000)))
        : minimumIntervalMs;
    auto *timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs);
    // Connected to this object, so a tick after it is gone does nothing.
    connect(timer, &QTimer::timeout, this, &MonitoringService::checkForChanges);
    timer->start();
    m_timer = timer;

    // Announced changes are checked at once; the timer stays for those that
    // come without an announcement.
    m_pasteboardProvider().setChangeAnnouncedHandler([weak = QPointer<MonitoringService>(this)] {
        if (weak)
            weak->changeAnnounced();
    });
}

void MonitoringService::changeAnnounced()
{
    if (!m_isMonitoring || m_checkQueued)
        return;
    // The announcement may come from inside the platform's clipboard signal:
    // the check runs on the next turn of the main queue, outside it, where
    // it may read, detect the frontmost application and start a read.
    m_checkQueued = true;
    MainQueue::async(this, [this] {
        m_checkQueued = false;
        if (m_isMonitoring)
            checkForChanges();
    });
}

void MonitoringService::stopMonitoring()
{
    // A change being read is not handed on after monitoring has stopped.
    if (m_reading)
        m_reading->cancel();
    stopTimer();
}

void MonitoringService::finishMonitoring()
{
    // An announcement whose check is still queued would find the monitor
    // stopped and go unread.
    if (m_isMonitoring)
        checkForChanges();
    stopTimer();
}

void MonitoringService::stopTimer()
{
    if (m_timer) {
        delete m_timer;
        m_timer = nullptr;
        m_pasteboardProvider().setChangeAnnouncedHandler({});
    }
    setIsMonitoring(false);
}

void MonitoringService::restartMonitoring()
{
    // The interval is read again by startMonitoring, so the value passed by
    // the policy is not needed.
    MainQueue::async(this, [this] {
        if (!m_isMonitoring)
            return;
        // A change already seen and being read is still read to its end.
        stopTimer();
        startMonitoring();
    });
}

int MonitoringService::timerIntervalMs() const
{
    return m_timer ? m_timer->interval() : 0;
}

void MonitoringService::checkForChanges()
{
    Pasteboard &pasteboard = m_pasteboardProvider();
    const qint64 count = pasteboard.changeCount();
    if (count == m_lastChangeCount)
        return;
    setLastChangeCount(count);
    // Held before anything of the change is read.
    ChangeHold hold = m_changeHoldProvider ? m_changeHoldProvider() : ChangeHold();

    // A newer change supersedes the read of an older one at once.
    if (m_reading)
        m_reading->cancel();
    // The application that was frontmost when the change was seen, also for
    // changes that are dropped below.
    std::optional<DetectedAppInfo> detected = m_sourceAppDetector();
    readChange(
        QPointer<MonitoringService>(this), pasteboard.read(), std::move(detected), std::move(hold));
}

bool MonitoringService::isCurrent(const PasteboardReading &reading)
{
    return m_reading == &reading && m_pasteboardProvider().changeCount() == reading.changeCount();
}

void MonitoringService::readEnded(const PasteboardReading &reading)
{
    using Status = PasteboardReading::Status;
    switch (reading.status()) {
    case Status::stalled:
        qCWarning(velmoraLog("MonitoringService"))
            << "Clipboard change dropped: its owner stopped answering";
        break;
    case Status::timedOut:
        qCWarning(velmoraLog("MonitoringService"))
            << "Clipboard change dropped: it could not be read in time";
        break;
    case Status::tooLarge:
        qCWarning(velmoraLog("MonitoringService"))
            << "Clipboard change dropped: it is larger than Velmora takes";
        break;
    default:
        break;
    }
}

QCoro::Task<> MonitoringService::readChange(QPointer<MonitoringService> weak,
    std::unique_ptr<PasteboardReading> reading, std::optional<DetectedAppInfo> detected,
    ChangeHold hold)
{
    // Released as the task ends, whichever way: after the handler returned.
    const ChangeHold held = std::move(hold);

    // Whatever way the task ends, a read that is still the monitor's is over.
    struct Current
    {
        QPointer<MonitoringService> monitor;
        PasteboardReading *reading;
        ~Current()
        {
            if (monitor && monitor->m_reading == reading)
                monitor->m_reading = nullptr;
        }
    } current { weak, reading.get() };
    weak->m_reading = reading.get();

    // After every step: the monitor may be gone, or a newer change may have
    // come (its tick has cancelled this read, or will: the contents read may
    // already be the newer change's).
    const auto carryOn = [&](bool ok) {
        if (!ok)
            readEnded(*reading);
        return ok && weak && weak->isCurrent(*reading);
    };

    // Step one: the types, and with them sensitivity and the source.
    if (!carryOn(co_await reading->loadTypes()))
        co_return;
    MonitoringService *self = weak;
    if (self->m_monitoringPolicy.ignoreSensitiveData()
        && isSensitivePasteboard(reading->snapshot()))
        co_return;
    // A change seen while one of this application's windows has the focus
    // goes on with no source application: another program (a screenshot
    // tool piped into the clipboard, say) may have made it, and dropping it
    // would lose that copy. This application's own copy-back never reaches
    // this point: its change count is taken as seen when it writes.
    const std::optional<DetectedAppInfo> app = self->filterSourceApp(detected);
    if (app && app->bundleIdentifier
        && self->m_excludedAppsService.isExcluded(*app->bundleIdentifier))
        co_return;

    // Step two: what the type test needs. Files are known by their
    // addresses; an offered image type makes an image whatever the string.
    const QList<PasteboardFlavour> addresses { PasteboardFlavour::urls };
    if (!carryOn(co_await reading->load(addresses)))
        co_return;
    const PasteboardSnapshot addressed = reading->snapshot();
    const bool files = !addressed.urls().isEmpty() && addressed.urls().constFirst().isLocalFile();
    if (!files && !reading->isOffered(PasteboardFlavour::image)) {
        const QList<PasteboardFlavour> string { PasteboardFlavour::string };
        if (!carryOn(co_await reading->load(string)))
            co_return;
    }
    self = weak;
    const ItemType type = self->m_typeDetector(reading->snapshot());
    if (self->m_monitoringPolicy.excludedClipboardTypes().contains(type))
        co_return;
    // Images are never compared.
    ContentFingerprint fingerprint;
    if (type != ItemType::image) {
        const bool isText = type == ItemType::text || type == ItemType::link;
        const bool trimmed = isText && ClipboardContentPolicy::shared().trimTextWhitespace();
        const QString content = contentString(reading->snapshot(), type);
        if (content.size() < kDigestedContentLength) {
            fingerprint = ContentFingerprint::of(content, trimmed);
        } else {
            // Scanning and digesting hundreds of megabytes takes a while.
            QFuture<ContentFingerprint> working = QtConcurrent::run(
                [content, trimmed] { return ContentFingerprint::of(content, trimmed); });
            fingerprint = co_await working;
            if (!carryOn(true))
                co_return;
            self = weak;
        }
        if (isText && self->m_monitoringPolicy.ignoreWhitespaceOnlyText() && fingerprint.isBlank)
            co_return;
        if (fingerprint.sameContent(self->m_lastContent))
            co_return;
    }

    // Step three: the large flavours the accepted change is stored with.
    QList<PasteboardFlavour> flavours;
    if (type == ItemType::image)
        flavours = { PasteboardFlavour::image };
    else if (type == ItemType::text)
        flavours = { reading->isOffered(PasteboardFlavour::rtf) ? PasteboardFlavour::rtf
                                                                : PasteboardFlavour::html };
    if (!carryOn(co_await reading->load(flavours)))
        co_return;
    self = weak;
    if (type != ItemType::image)
        self->setLastContent(std::move(fingerprint));

    const PasteboardSnapshot snapshot = reading->snapshot();
    NotificationCenter &center = self->m_notificationCenter;
    if (self->m_onClipboardChanged) {
        // A copy, so a receiver that replaces the handler does not pull the
        // running one from under itself.
        const ClipboardChangeHandler handler = self->m_onClipboardChanged;
        handler(snapshot, type, app);
    }
    center.post(clipboardDidDetectNewContentName());
}

std::optional<DetectedAppInfo> MonitoringService::filterSourceApp(
    const std::optional<DetectedAppInfo> &app) const
{
    if (!m_monitoringPolicy.ignoreSelfCopiedItems())
        return app;
    const std::optional<QString> detectedIdentifier = app ? app->bundleIdentifier : std::nullopt;
    const std::optional<QString> ownIdentifier = BundleInfo::mainBundleIdentifier();
    if (detectedIdentifier == ownIdentifier)
        return std::nullopt; // both absent, or this application
    return app;
}

QString MonitoringService::contentString(const PasteboardSnapshot &pasteboard, ItemType type)
{
    switch (type) {
    case ItemType::text:
    case ItemType::link:
        return pasteboard.string(NSPasteboardTypeString).value_or(QString());
    case ItemType::file: {
        // The whole selection, not the folder it shares: two different
        // selections from one folder are two different contents.
        QStringList paths;
        for (const QUrl &url : pasteboard.urls())
            paths.append(url.path(QUrl::FullyDecoded));
        return paths.join(pathSeparator);
    }
    case ItemType::image:
        return QStringLiteral("[Image]");
    }
    return QString();
}

QString MonitoringService::normalizedContent(const QString &content, ItemType type)
{
    if ((type == ItemType::text || type == ItemType::link)
        && ClipboardContentPolicy::shared().trimTextWhitespace())
        return content.trimmed();
    return content;
}

void MonitoringService::setIsMonitoring(bool value)
{
    if (value == m_isMonitoring)
        return;
    m_isMonitoring = value;
    Q_EMIT isMonitoringChanged();
}

void MonitoringService::setLastChangeCount(qint64 count)
{
    if (count == m_lastChangeCount)
        return;
    m_lastChangeCount = count;
    Q_EMIT lastChangeCountChanged();
}

void MonitoringService::setLastContent(ContentFingerprint content)
{
    if (content.sameContent(m_lastContent))
        return;
    const bool textChanged = content.text != m_lastContent.text;
    m_lastContent = std::move(content);
    if (textChanged)
        Q_EMIT lastClipboardContentChanged();
}

MonitoringService::ContentFingerprint MonitoringService::ContentFingerprint::of(
    const QString &content, bool trimmed)
{
    // As QString::trimmed() and normalizedContent() see white space.
    qsizetype begin = 0;
    qsizetype end = content.size();
    while (begin < end && content.at(begin).isSpace())
        ++begin;
    ContentFingerprint fingerprint;
    fingerprint.isBlank = begin == end;
    if (trimmed) {
        while (end > begin && content.at(end - 1).isSpace())
            --end;
    } else {
        begin = 0;
    }
    fingerprint.length = end - begin;
    if (fingerprint.length < kDigestedContentLength) {
        fingerprint.text = content.mid(begin, fingerprint.length);
        return fingerprint;
    }
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(content.constData() + begin),
        fingerprint.length * qsizetype(sizeof(QChar))));
    fingerprint.digest = hash.result();
    return fingerprint;
}

void MonitoringService::setOnClipboardChanged(ClipboardChangeHandler handler)
{
    m_onClipboardChanged = std::move(handler);
}

void MonitoringService::setChangeHoldProvider(ChangeHoldProvider provider)
{
    m_changeHoldProvider = std::move(provider);
}
