#pragma once

#include "persistence/StoreError.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <optional>
#include <thread>

// Damage that ordinary use never reads (a page of formatted text or of a
// thumbnail nobody opened) is otherwise found only when a later write runs
// into it, after copies have been saved into the damaged file. This check
// reads the whole store once (PRAGMA quick_check), on a thread and a
// read-only connection of its own, one table at a time so that no read
// transaction of it lasts long. A finding is damage met in use: the file is
// recorded as damaged (never written again in this run) and SQLite's error
// observer is told, which is how the user learns of it.
//
// Stopping (or destroying the check) ends it at once, in the middle of a
// table: quitting never waits for it.
struct sqlite3;

// How a running check is ended from another thread: the statement it runs
// is interrupted at once (sqlite3_interrupt) and no other one starts.
class IntegrityCheckStop
{
public:
    // Any thread.
    void request();
    [[nodiscard]] bool isRequested() const { return m_requested; }

private:
    friend class StoreIntegrityCheck;
    // The connection the check runs on, while it is open.
    void attach(sqlite3 *connection);
    void detach();

    std::atomic_bool m_requested { false };
    QMutex m_mutex;
    sqlite3 *m_connection = nullptr;
};

class StoreIntegrityCheck : public QObject
{
    Q_OBJECT

public:
    explicit StoreIntegrityCheck(QString storePath, QObject *parent = nullptr);
    // Stops the check and waits for its thread, which ends at once.
    ~StoreIntegrityCheck() override;
    StoreIntegrityCheck(const StoreIntegrityCheck &) = delete;
    StoreIntegrityCheck &operator=(const StoreIntegrityCheck &) = delete;

    enum class Outcome {
        Sound, // every table checked, nothing found
        Damaged, // a finding, recorded as damage of the file
        Stopped, // stopped before the end
        NotChecked, // the store could not be read (an error other than damage)
    };
    Q_ENUM(Outcome)

    // Starts the check once; later calls do nothing.
    void start();
    // Ends the check at once. Safe to call from any thread.
    void stop();

    // The check itself, on the calling thread, ended early by `stop`. A
    // finding is recorded and told as damage of `storePath`; `finding` gets
    // its words.
    [[nodiscard]] static Outcome checkStore(
        const QString &storePath, IntegrityCheckStop &stop, QString *finding = nullptr);

Q_SIGNALS:
    // Once, on this object's thread, when the check has ended.
    void finished(StoreIntegrityCheck::Outcome outcome, const QString &finding);

private:
    QString m_storePath;
    IntegrityCheckStop m_stop;
    std::thread m_thread;
};
