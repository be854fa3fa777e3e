/*
 * Runs expiry passes: the retention policy gives a cutoff, the store finds the entries older than
 * it, and the deletion pipeline removes them with their image files. The daily timer and the wake
 * signal both lead to performCleanup, but setting them up runs no pass by itself. stopCleanup ends
 * both, and the destructor calls it too.
 */
#include "ClipboardCleanupService.h"

#include "ClipboardCleanupStore.h"
#include "ClipboardDeletionPipeline.h"
#include "HistoryRetentionPolicy.h"
#include "Logging.h"
#include "WakeNotifier.h"

#include <QTimer>

ClipboardCleanupService::ClipboardCleanupService(std::shared_ptr<ClipboardCleanupStore> store,
    ImageStorage &imageStorage, WakeNotifier *wakeNotifier, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_imageStorage(imageStorage)
    , m_wakeNotifier(wakeNotifier)
{
}

ClipboardCleanupService::~ClipboardCleanupService()
{
    stopCleanup();
}

const QLoggingCategory &ClipboardCleanupService::logger()
{
    return velmoraLog("ClipboardCleanupService");
}

void ClipboardCleanupService::performCleanup()
{
    const std::optional<QDateTime> cutoff
        = HistoryRetentionPolicy::shared().expirationCutoffDate(QDateTime::currentDateTime());
    // Without a cutoff nothing expires, so the store is not even queried.
    if (!cutoff)
        return;

    const StoreResult<QList<ClipboardItemEntity *>> expired = m_store->fetchExpiredItems(*cutoff);
    if (!expired) {
        qCCritical(logger()).noquote() << QStringLiteral("Failed to perform cleanup: %1")
                                              .arg(expired.error().localizedDescription());
        return;
    }
    if (expired->isEmpty())
        return;

    const ClipboardDeletionResult result
        = deleteItemsAndAssetsViaStore(*expired, *m_store, m_imageStorage);
    // Only the save decides this. Image files that could not be removed are listed in the result's
    // failedImagePaths, which is not read here.
    if (result.didPersist)
        return;
    qCCritical(logger()).noquote()
        << QStringLiteral("Failed to persist cleanup results: %1")
               .arg(result.persistenceErrorDescription.value_or(QStringLiteral("unknown")));
}

void ClipboardCleanupService::scheduleDailyCleanup()
{
    // A repeated call keeps the running timer, so it does not push the next pass back.
    if (m_cleanupTimer)
        return;
    // A child of the service: a fire can never reach a service that is gone.
    auto *timer = new QTimer(this);
    timer->setTimerType(Qt::VeryCoarseTimer);
    // The interval is in milliseconds: 86400 * 1000 = 86,400,000, which fits an int.
    timer->setInterval(dailyIntervalSeconds * 1000);
    connect(timer, &QTimer::timeout, this, &ClipboardCleanupService::performCleanup);
    timer->start();
    m_cleanupTimer = timer;
}

void ClipboardCleanupService::observeWake()
{
    if (m_wakeObserver || !m_wakeNotifier)
        return;
    // The service is the receiver, so a wake after it is gone calls nothing.
    m_wakeObserver = connect(
        m_wakeNotifier, &WakeNotifier::didWake, this, &ClipboardCleanupService::performCleanup);
}

// Each half is skipped when it is not active, so the destructor can run this after an explicit
// stop. Both can be started again afterwards.
void ClipboardCleanupService::stopCleanup()
{
    if (m_cleanupTimer) {
        m_cleanupTimer->stop();
        delete m_cleanupTimer;
        m_cleanupTimer = nullptr;
    }
    if (m_wakeObserver) {
        disconnect(m_wakeObserver);
        m_wakeObserver = {};
    }
}
