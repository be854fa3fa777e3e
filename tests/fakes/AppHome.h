#pragma once

#include "BundleInfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

// A temporary home for the real application: its own HOME, XDG folders
// (the runtime one private, as the session's is), data and preferences
// folders, and read-only looks into the store it writes.
class AppHome
{
public:
    // Creates the folders; false when one cannot be made.
    [[nodiscard]] bool create()
    {
        if (!m_root.isValid())
            return false;
        for (const char *folder : { "home", "data", "config", "runtime" }) {
            if (!QDir(m_root.path()).mkpath(folder))
                return false;
        }
        const QString folderName = appDataFolderName(BundleInfo::releaseIdentifier());
        m_dataFolder = m_root.filePath("data/" + folderName);
        m_configFolder = m_root.filePath("config/" + folderName);
        return QDir().mkpath(m_configFolder)
            && QFile::setPermissions(m_root.filePath("runtime"),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Writes the preferences file the application reads at start.
    [[nodiscard]] bool writePreferences(const QByteArray &json) const
    {
        QFile preferences(preferencesPath());
        return preferences.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && preferences.write(json) == json.size();
    }

    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_root.filePath("home"));
        env.insert("XDG_DATA_HOME", m_root.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_root.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_root.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("LANGUAGE", "en");
        return env;
    }

    // A path inside the temporary root ("home/notes.txt").
    [[nodiscard]] QString filePath(const QString &relative) const
    {
        return m_root.filePath(relative);
    }
    [[nodiscard]] QString dataFolder() const { return m_dataFolder; }
    [[nodiscard]] QString storePath() const { return m_dataFolder + "/default.store"; }
    [[nodiscard]] QString preferencesPath() const { return m_configFolder + "/preferences.json"; }

    // The number of stored entries, read on a read-only connection while the
    // application keeps writing through its own; -1 when it cannot be read.
    [[nodiscard]] qint64 entryCount() const
    {
        bool ok = false;
        const qint64 count = firstValue("SELECT count(*) FROM ClipboardItemEntity").toLongLong(&ok);
        return ok ? count : -1;
    }

    // SQLite's own check of the store file ("ok" when sound).
    [[nodiscard]] QString integrityCheck() const { return firstValue("PRAGMA integrity_check"); }

private:
    [[nodiscard]] QString firstValue(const char *sql) const
    {
        QString result;
        sqlite3 *db = nullptr;
        const QByteArray uri = QUrl::fromLocalFile(storePath()).toEncoded() + "?mode=ro";
        if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
            == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                result = QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return result;
    }

    QTemporaryDir m_root;
    QString m_dataFolder;
    QString m_configFolder;
};

// Another client takes the clipboard with one format, as `xclip` does it.
[[nodiscard]] inline bool xclipCopy(const QString &target, const QByteArray &bytes)
{
    QProcess process;
    process.start("xclip", { "-selection", "clipboard", "-t", target, "-i" });
    if (!process.waitForStarted())
        return false;
    process.write(bytes);
    process.closeWriteChannel();
    // xclip hands the selection to a background copy of itself and ends.
    // One that does not is killed (and the copy fails), never left running.
    if (!process.waitForFinished(30000)) {
        qWarning("xclip did not end within 30 s; killed");
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
