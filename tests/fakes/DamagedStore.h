#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

// Writes garbage over the page that holds the entries' table of the store
// at `storePath`, as a disk error or a stray write would. The rest of the
// file (its header and the store's own records) stays sound, so the store
// still opens; reading or adding entries then fails with SQLITE_CORRUPT.
// The store must not be open elsewhere.
[[nodiscard]] inline bool damageEntryTable(const QString &storePath)
{
    sqlite3 *db = nullptr;
    qint64 rootPage = 0, pageSize = 0;
    if (sqlite3_open_v2(
            QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db,
            "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
            "WHERE name = 'ClipboardItemEntity'",
            -1, &statement, nullptr)
            == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        rootPage = sqlite3_column_int64(statement, 0);
        pageSize = sqlite3_column_int64(statement, 1);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (rootPage < 2 || pageSize <= 0)
        return false;
    QFile file(storePath);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((rootPage - 1) * pageSize))
        return false;
    return file.write(QByteArray(int(pageSize), '\xA5')) == pageSize;
}

// Writes garbage over a page of the store at `storePath` that holds nothing
// but the middle of a long value made of the bytes `fill` (a thumbnail, a
// formatted text): an overflow page, which only a read of that value or a
// check of the whole file ever visits. False when there is none. The store
// must not be open elsewhere.
[[nodiscard]] inline bool damageOverflowPage(const QString &storePath, char fill)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(
            QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QFile file(storePath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = file.readAll();
    constexpr qsizetype kPage = 4096;
    const QByteArray content(kPage - 4, fill);
    for (qsizetype page = kPage; page + kPage <= bytes.size(); page += kPage) {
        if (bytes.mid(page + 4, kPage - 4) != content)
            continue;
        return file.seek(page) && file.write(QByteArray(kPage, '\xA5')) == kPage;
    }
    return false;
}
