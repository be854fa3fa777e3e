#pragma once

#include "HistoryTextStore.h"

#include <QByteArray>
#include <QString>
#include <vector>

class SqliteDatabase;

// The history as read from the store, without objects: the entries (slot i
// is the i-th record), their folded texts (as the store keeps them: nothing
// is folded but a record without one), and the order, newest first.
struct HistorySnapshot
{
    HistoryTextStore texts;
    std::vector<qint64> appKeys; // per slot, the source application's key, 0 for none
    QString error;
};

// Reads the history from the store's records directly, making no object of
// any entry. Any thread, with a connection of its own.
namespace HistorySnapshotReader {

// Whether reading the history is work for a worker thread: more than
// `threshold` entries, or records whose folded text is missing (folded as
// they are read).
[[nodiscard]] bool needsWorker(SqliteDatabase &database, int threshold);

// Every entry of the store, its folded text in files made in `textFolder`.
[[nodiscard]] HistorySnapshot read(SqliteDatabase &database, const QString &textFolder);

// Whether the record's searchable text, folded, holds `needle` (UTF-8): its
// stored text read and folded a piece at a time, never whole.
[[nodiscard]] bool storedTextContains(
    SqliteDatabase &database, qint64 key, const QByteArray &needle);

} // namespace HistorySnapshotReader
