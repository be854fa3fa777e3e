#include "MonitoringService.h"

#include "BundleInfo.h"
#include "ClipboardContentPolicy.h"
#include "ExcludedAppsExcluding.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "Pasteboard.h"
#include "PasteboardClassification.h"
#include "SourceAppDetector.h"

#include <QThread>
#include <QTimer>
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
                                     const ExcludedAppsExcluding &excludedAppsService,
                                     PasteboardProvider pasteboardProvider, TypeDetector typeDetector,
                                     SourceAppDetectorFunction sourceAppDetector,
                                     NotificationCenter *notificationCenter, QObject *parent)
    : QObject(parent),
      m_monitoringPolicy(monitoringPolicy),
      m_excludedAppsService(excludedAppsService),
      m_pasteboardProvider(pasteboardProvider ? std::move(pasteboardProvider)
                                              : PasteboardProvider([]() -> Pasteboard & { return Pasteboard::general(); })),
      m_typeDetector(typeDetector ? std::move(typeDetector) : TypeDetector(&detectItemType)),
      m_sourceAppDetector(sourceAppDetector ? std::move(sourceAppDetector)
                                            : SourceAppDetectorFunction(&SourceAppDetector::detect)),
      m_notificationCenter(notificationCenter ? *notificationCenter : NotificationCenter::defaultCenter())
{
    m_monitoringPolicy.setOnPollingIntervalChanged([weak = QPointer<MonitoringService>(this)](double) {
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
    const int intervalMs = std::isfinite(interval) ? std::max(minimumIntervalMs, int(std::lround(interval * 1000)))
                                                   : minimumIntervalMs;
    auto *timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs);
    // Connected to this object, so a tick after it is gone does nothing.
    connect(timer, &QTimer::timeout, this, &MonitoringService::checkForChanges);
    timer->start();
    m_timer = timer;
}

void MonitoringService::stopMonitoring()
{
    if (m_timer) {
        delete m_timer;
        m_timer = nullptr;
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
        stopMonitoring();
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

    // Everything below reads this one snapshot, and the receiver gets it too,
    // so the stored entry is the change that was classified even when the
    // clipboard changes again meanwhile. The snapshot's count is read before
    // its contents; when another change came in between, that is the change
    // seen here, and it is not seen a second time on the next tick.
    const PasteboardSnapshot snapshot = pasteboard.snapshot();
    setLastChangeCount(std::max(count, snapshot.changeCount()));

    const ItemType type = m_typeDetector(snapshot);
    const QString content = contentString(snapshot, type);
    const QString normalized = normalizedContent(content, type);
    const std::optional<DetectedAppInfo> detected = m_sourceAppDetector();
    const std::optional<DetectedAppInfo> app = filterSourceApp(detected);

    if (m_monitoringPolicy.ignoreSensitiveData() && isSensitivePasteboard(snapshot))
        return;
    if (m_monitoringPolicy.excludedClipboardTypes().contains(type))
        return;
    if ((type == ItemType::text || type == ItemType::link) && m_monitoringPolicy.ignoreWhitespaceOnlyText()
        && normalized.trimmed().isEmpty())
        return;
    // A copy made inside this application (one of its own text fields, say)
    // is not history; its own copy-back never even reaches the poll.
    if (m_monitoringPolicy.ignoreSelfCopiedItems() && isThisApplication(detected))
        return;
    if (app && app->bundleIdentifier && m_excludedAppsService.isExcluded(*app->bundleIdentifier))
        return;
    if (type != ItemType::image) {
        if (normalized == m_lastClipboardContent)
            return;
        setLastClipboardContent(normalized);
    }

    NotificationCenter &center = m_notificationCenter;
    if (m_onClipboardChanged) {
        // A copy, so a receiver that replaces the handler does not pull the
        // running one from under itself.
        const ClipboardChangeHandler handler = m_onClipboardChanged;
        handler(snapshot, type, app);
    }
    center.post(clipboardDidDetectNewContentName());
}

bool MonitoringService::isThisApplication(const std::optional<DetectedAppInfo> &app) const
{
    const std::optional<QString> ownIdentifier = BundleInfo::mainBundleIdentifier();
    return app && app->bundleIdentifier && ownIdentifier && *app->bundleIdentifier == *ownIdentifier;
}

std::optional<DetectedAppInfo> MonitoringService::filterSourceApp(const std::optional<DetectedAppInfo> &app) const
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
    if ((type == ItemType::text || type == ItemType::link) && ClipboardContentPolicy::shared().trimTextWhitespace())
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

void MonitoringService::setLastClipboardContent(const QString &content)
{
    if (content == m_lastClipboardContent)
        return;
    m_lastClipboardContent = content;
    Q_EMIT lastClipboardContentChanged();
}

void MonitoringService::setOnClipboardChanged(ClipboardChangeHandler handler)
{
    m_onClipboardChanged = std::move(handler);
}
