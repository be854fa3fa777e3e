#include "Logging.h"

#include "BundleInfo.h"

#include <QHash>
#include <QMutex>
#include <memory>

namespace {

struct CategoryEntry
{
    QByteArray name; // QLoggingCategory keeps a pointer to these bytes
    std::unique_ptr<QLoggingCategory> category;
};

} // namespace

const QLoggingCategory &velmoraLog(const char *category)
{
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<CategoryEntry>> categories;

    const QByteArray fullName
        = (BundleInfo::loggingSubsystem() + QLatin1Char('.') + QLatin1String(category)).toUtf8();
    QMutexLocker lock(&mutex);
    auto &entry = categories[fullName];
    if (!entry) {
        entry = std::make_shared<CategoryEntry>();
        entry->name = fullName;
        entry->category = std::make_unique<QLoggingCategory>(entry->name.constData());
    }
    return *entry->category;
}
