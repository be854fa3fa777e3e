#pragma once

#include <QString>

// How much disk space the history takes: the store files and the full-size
// image files. Reads file-system metadata only; never opens, creates or
// deletes a file, never fails (anything unreadable counts 0). Main thread.
class StorageUsageService
{
public:
    // The process-wide instance; its folders are fixed on first access.
    static StorageUsageService &shared();

    explicit StorageUsageService(QString storeDirectoryURL);

    // The application's data folder, where the store files lie.
    [[nodiscard]] QString storeDirectoryURL() const { return m_storeDirectoryURL; }
    // Its "Images" folder.
    [[nodiscard]] QString imagesDirectoryURL() const { return m_imagesDirectoryURL; }

    // Bytes of "default.store", "default.store-shm" and "default.store-wal";
    // a missing file, or one that is not a regular file, counts 0.
    [[nodiscard]] qint64 databaseSize() const;
    // Bytes of the regular files below `folder` at any depth, hidden files
    // and hidden folders left out; 0 when the folder cannot be read.
    [[nodiscard]] qint64 imagesSize(const QString &folder) const;

private:
    QString m_storeDirectoryURL;
    QString m_imagesDirectoryURL;
};
