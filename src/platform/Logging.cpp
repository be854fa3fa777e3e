#include "Logging.h"

#include "BundleInfo.h"

#include <QHash>
#include <QMutex>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Qt's categories whose messages hold an accessible name or text (the
// history's rows are named after the copied text), or clipboard data; each
// with every category below it.
constexpr std::array kCategoriesThatPrintText {
    "qt.accessibility",
};

std::atomic<QLoggingCategory::CategoryFilter> g_rulesFilter { nullptr };

// Applies the rules as Qt would, then turns the categories above off again.
void filterCategory(QLoggingCategory *category)
{
    if (const QLoggingCategory::CategoryFilter rules = g_rulesFilter.load())
        rules(category);
    if (categoryMayPrintCopiedText(category->categoryName())) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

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

bool categoryMayPrintCopiedText(const char *name)
{
    for (const char *prefix : kCategoriesThatPrintText) {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(name, prefix, length) == 0
            && (name[length] == '\0' || name[length] == '.'))
            return true;
    }
    return false;
}

void keepCopiedTextOutOfLog()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Installing runs the new filter over the categories there already,
        // before the previous filter is known: those keep the state the
        // rules gave them, less the ones turned off here.
        g_rulesFilter = QLoggingCategory::installFilter(filterCategory);
    });
}
