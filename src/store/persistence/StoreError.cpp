/*
 * Turns a store error into stable code names and printable text, and tells file damage from other
 * SQLite failures.
 */
#include "StoreError.h"

#include <sqlite3.h>

QString StoreError::codeName(Code code)
{
    switch (code) {
    case Code::OpenFailed:
        return QStringLiteral("openFailed");
    case Code::NotAStore:
        return QStringLiteral("notAStore");
    case Code::IncompatibleSchema:
        return QStringLiteral("incompatibleSchema");
    case Code::InvalidRequest:
        return QStringLiteral("invalidRequest");
    case Code::SqlFailed:
        return QStringLiteral("sqlFailed");
    case Code::Injected:
        return QStringLiteral("injected");
    }
    return QStringLiteral("unknown");
}

QString StoreError::description() const
{
    QString text = QStringLiteral("StoreError.%1").arg(codeName(code));
    // Zero means SQLite did not report the error, so no result code is printed.
    if (sqliteCode != 0)
        text += QStringLiteral(" (SQLite %1)").arg(sqliteCode);
    return text + QStringLiteral(": ") + message;
}

bool StoreError::isCorruption() const
{
    // The low byte holds the primary code: SQLITE_CORRUPT_INDEX, 779, gives 779 & 0xff = 11,
    // SQLITE_CORRUPT.
    const int primary = sqliteCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}
