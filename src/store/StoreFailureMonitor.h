#pragma once

#include "persistence/StoreError.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class ModelContainer;
class ModelContext;

// Watches one store for failures the user must not miss. Main thread.
//
// - A failed save of its main context is logged under "Storage", once per
//   kind of error (the error code and SQLite's result code) until a save
//   succeeds again; the changes stay pending in the context and go to disk
//   with the next successful save, so a full disk costs nothing once space
//   comes back. Such a save is told once per cause (saveFailureToBeTold),
//   until a save succeeds again with no change left to a worker, and tried
//   again on a timer while changes are pending, at intervals that grow
//   while it keeps failing. A change a worker failed to write (a long copy)
//   is retried by a worker too, after the rest was saved on its own; the
//   timer never has this thread wait for one. Saves of other changes that
//   succeed meanwhile do not end its cause: they neither tell it again nor
//   bring its retry forward.
// - A store that SQLite reports as damaged (SQLITE_CORRUPT or SQLITE_NOTADB,
//   on a save or on any read of its file) is logged and announced once
//   through storeDamaged, with the store file's path; nothing is written to
//   it again in this run (the connection refuses) and no retry runs.
//
// The application words what the user is told, in the chosen language.
//
// There is one such monitor per process: it takes SQLite's error observer
// for itself while it lives.
class StoreFailureMonitor : public QObject
{
    Q_OBJECT

public:
    // Why a save failed, as far as the user can do something about it.
    enum class SaveFailureCause {
        DiskFull, // no room left on the store's disk
        NotWritable, // the file or its folder may not be written
        Other,
    };
    Q_ENUM(SaveFailureCause)

    explicit StoreFailureMonitor(ModelContainer &container, QObject *parent = nullptr);
    ~StoreFailureMonitor() override;

    [[nodiscard]] bool isStoreDamaged() const { return m_damaged; }
    [[nodiscard]] static SaveFailureCause causeOf(const StoreError &error);

    // Copies (history entries) inserted and not yet saved.
    [[nodiscard]] int unsavedCopyCount() const;
    // Before the program ends: a last save of whatever is pending, then the
    // number of copies still unsaved, with `unfinished` copies that never
    // reached the context, logged as lost when there are any.
    int saveBeforeQuitting(int unfinished = 0);

    // How long after a failed save it is tried again (doubling up to
    // kLongestRetry while it keeps failing).
    static constexpr int kFirstRetryMs = 15'000;
    static constexpr int kLongestRetryMs = 5 * 60'000;
    // Also moves a retry already scheduled to that interval from now.
    void setRetryIntervalForTesting(int milliseconds);
    [[nodiscard]] bool isRetryScheduled() const { return m_retry.isActive(); }

Q_SIGNALS:
    // The store was found damaged: emitted once, on a later turn of the
    // event loop than the failing operation.
    void storeDamaged(const QString &storePath);
    // A save failed for a cause the user has not been told of since the last
    // successful save: emitted on a later turn of the event loop.
    void saveFailureToBeTold(StoreFailureMonitor::SaveFailureCause cause, const QString &storePath,
        const QString &detail);

private:
    void noteSaveFailure(const StoreError &error);
    void noteSaveSuccess();
    void noteDamage(const StoreError &error);
    void retrySave();

    ModelContext &m_context;
    QString m_storePath;
    QSet<QString> m_loggedKinds;
    QSet<int> m_toldCauses; // SaveFailureCause values
    bool m_damaged = false;
    QTimer m_retry;
    int m_retryMs = kFirstRetryMs;
    int m_firstRetryMs = kFirstRetryMs;
};
