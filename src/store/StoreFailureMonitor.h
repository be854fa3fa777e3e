#pragma once

#include "persistence/StoreError.h"

#include <QObject>
#include <QSet>
#include <QString>

class ModelContainer;

// Watches one store for failures the user must not miss. Main thread.
//
// - A failed save of its main context is logged under "Storage", once per
//   kind of error (the error code and SQLite's result code) until a save
//   succeeds again; the changes stay pending in the context and go to disk
//   with the next successful save, so a full disk costs nothing once space
//   comes back.
// - A store that SQLite reports as damaged (SQLITE_CORRUPT or SQLITE_NOTADB,
//   on a save or on any read of its file) is logged and announced once
//   through storeDamaged, with the store file's path; the application
//   words what the user is told, in the chosen language.
//
// There is one such monitor per process: it takes SQLite's error observer
// for itself while it lives.
class StoreFailureMonitor : public QObject
{
    Q_OBJECT

public:
    explicit StoreFailureMonitor(ModelContainer &container, QObject *parent = nullptr);
    ~StoreFailureMonitor() override;

    [[nodiscard]] bool isStoreDamaged() const { return m_damaged; }

Q_SIGNALS:
    // The store was found damaged: emitted once, on a later turn of the
    // event loop than the failing operation.
    void storeDamaged(const QString &storePath);

private:
    void noteSaveFailure(const StoreError &error);
    void noteSaveSuccess();
    void noteDamage(const StoreError &error);

    QString m_storePath;
    QSet<QString> m_loggedKinds;
    bool m_damaged = false;
};
