#include "SharedModelContainer.h"

#include "BundleInfo.h"
#include "ClipboardItemEntity.h"
#include "HistoryStoreLayouts.h"
#include "Logging.h"
#include "PrivateStorage.h"
#include "SourceAppInfoEntity.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdlib>
#include <mutex>

namespace {

std::unique_ptr<ModelContainer> &sharedSlot()
{
    static std::unique_ptr<ModelContainer> container;
    return container;
}

std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

const Schema &historySchema()
{
    static const Schema schema { QVersionNumber(1, 1, 0),
        { &ClipboardItemEntity::staticEntity(), &SourceAppInfoEntity::staticEntity() },
        historyStoreLayouts() };
    return schema;
}

QString applicationSupportDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(appDataFolderName(BundleInfo::mainBundleIdentifier()));
}

const QLoggingCategory &storageLogger()
{
    return velmoraLog("Storage");
}

StoreResult<std::unique_ptr<ModelContainer>> openHistoryContainer(const QString &folder)
{
    // The history is the user's alone: the folder is 0700 and every file in
    // it 0600 (an older, looser folder is tightened here, at start). The
    // store file is made before the database opens it; its companions
    // take its mode. A file in the way or a read-only parent makes the
    // folder fail.
    if (!makePrivateFolder(folder)) {
        const QFileInfo info(folder);
        const QString reason = info.exists() && !info.isDir()
            ? QStringLiteral("“%1” exists and is not a folder").arg(folder)
            : QStringLiteral("The folder “%1” could not be created").arg(folder);
        qCCritical(storageLogger()).noquote()
            << QStringLiteral("Failed to create app support dir: ") + reason;
    }
    tightenPrivateFolder(folder);
    const QString storePath = QDir(folder).filePath(QStringLiteral("default.store"));
    ensurePrivateFile(storePath);
    return ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath));
}

QString modelContainerFailureMessage(const StoreError &error)
{
    return QStringLiteral("Failed to create ModelContainer: ") + error.description();
}

std::unique_ptr<ModelContainer> makeSharedModelContainer()
{
    auto result = openHistoryContainer(applicationSupportDirectory());
    if (!result) {
        // An ordinary exit with status 1: a store that cannot be opened is
        // the user's situation to fix, not a crash worth a core dump.
        qCCritical(storageLogger()).noquote() << modelContainerFailureMessage(result.error());
        std::exit(1);
    }
    return std::move(*result);
}

std::optional<StoreError> openSharedModelContainer()
{
    std::lock_guard lock(sharedMutex());
    auto &slot = sharedSlot();
    if (slot)
        return std::nullopt;
    auto result = openHistoryContainer(applicationSupportDirectory());
    if (!result)
        return result.error();
    slot = std::move(*result);
    return std::nullopt;
}

ModelContainer &sharedModelContainer()
{
    std::lock_guard lock(sharedMutex());
    auto &slot = sharedSlot();
    if (!slot)
        slot = makeSharedModelContainer();
    return *slot;
}

void setSharedModelContainerForTesting(std::unique_ptr<ModelContainer> container)
{
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(container);
}
