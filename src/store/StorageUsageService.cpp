#include "StorageUsageService.h"

#include "SharedModelContainer.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

// Size of a regular file (not followed through a link); 0 for anything else.
qint64 regularFileSize(const QFileInfo &info)
{
    if (info.isSymLink() || !info.isFile())
        return 0;
    return info.size();
}

} // namespace

StorageUsageService &StorageUsageService::shared()
{
    // Thread-safe one-time initialisation; never released.
    static StorageUsageService *instance = new StorageUsageService(applicationSupportDirectory());
    return *instance;
}

StorageUsageService::StorageUsageService(QString storeDirectoryURL)
    : m_storeDirectoryURL(std::move(storeDirectoryURL))
    , m_imagesDirectoryURL(m_storeDirectoryURL + QStringLiteral("/Images"))
{
}

qint64 StorageUsageService::databaseSize() const
{
    static const char *const names[]
        = { "default.store", "default.store-shm", "default.store-wal" };
    qint64 total = 0;
    for (const char *name : names)
        total += regularFileSize(
            QFileInfo(m_storeDirectoryURL + QLatin1Char('/') + QLatin1String(name)));
    return total;
}

qint64 StorageUsageService::imagesSize(const QString &folder) const
{
    // Without QDir::Hidden the iterator neither lists hidden files nor enters
    // hidden folders; links are listed but not followed.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
        QDirIterator::Subdirectories);
    qint64 total = 0;
    while (it.hasNext()) {
        it.next();
        total += regularFileSize(it.fileInfo());
    }
    return total;
}
