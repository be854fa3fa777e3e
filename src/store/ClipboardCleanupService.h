#pragma once

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class ClipboardCleanupStore;
class ImageStorage;
class WakeNotifier;

// Deletes non-bookmarked entries older than the retention period, with their
// image files: once at launch, then daily and on every wake from sleep.
// Everything runs on the main thread; a pass runs to completion before the
// next can start.
class ClipboardCleanupService : public QObject
{
    Q_OBJECT

public:
    static constexpr int dailyIntervalSeconds = 86400;
    // How late the daily pass may come; the timer is a coarse one.
    static constexpr int dailyToleranceSeconds = 3600;

    // `imageStorage` must outlive the service. Without a wake notifier there
    // are no passes on wake.
    ClipboardCleanupService(std::shared_ptr<ClipboardCleanupStore> store,
        ImageStorage &imageStorage, WakeNotifier *wakeNotifier, QObject *parent = nullptr);
    // Stops the timer and the wake observation.
    ~ClipboardCleanupService() override;

    // One expiry pass; failures are logged, never thrown.
    void performCleanup();
    // Starts the daily timer; the first timed pass comes a day from now.
    void scheduleDailyCleanup();
    // Runs a pass on every wake from sleep; a second call does nothing.
    void observeWake();
    void stopCleanup();

    [[nodiscard]] QTimer *cleanupTimer() const { return m_cleanupTimer; }
    [[nodiscard]] bool isObservingWake() const { return bool(m_wakeObserver); }

    // "<bundle id>.ClipboardCleanupService".
    [[nodiscard]] static const QLoggingCategory &logger();

private:
    std::shared_ptr<ClipboardCleanupStore> m_store;
    ImageStorage &m_imageStorage;
    QPointer<WakeNotifier> m_wakeNotifier;
    QPointer<QTimer> m_cleanupTimer;
    QMetaObject::Connection m_wakeObserver;
};
