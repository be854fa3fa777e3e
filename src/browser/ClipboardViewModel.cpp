/*
 * Holds the state of a history window and signals each real change. The setters build on one
 * another: a new filter or search text goes back to one page and clears the selection, and a
 * changed selection clears the action focus. Signals go out synchronously between these steps, so
 * a slot can see the new value of one field beside the old value of the next. The default deletion
 * functions reach the history service through a weak pointer when they are called, and icons are
 * decoded on first request.
 */
#include "ClipboardViewModel.h"

#include "ClipboardDeletionPipeline.h"
#include "ClipboardService.h"
#include "ImageStorageService.h"
#include "SourceAppInfoEntity.h"
#include "persistence/ModelContext.h"

// Keeps the QML registration of Velmora.Browser linked into every program
// that uses the view model.
void qml_register_types_Velmora_Browser();

ClipboardViewModel::ClipboardViewModel(ClipboardService &clipboardService,
    MonitoringService &monitoringService, ImageStorageService &imageStorageService,
    const QString &searchText, DeleteItemAndAssets deleteItemAndAssets,
    DeleteItemsAndAssets deleteItemsAndAssets, QObject *parent)
    : QObject(parent)
    , m_clipboardService(clipboardService)
    , m_monitoringService(monitoringService)
    , m_imageStorageService(imageStorageService)
    , m_deleteItemAndAssets(deleteItemAndAssets ? std::move(deleteItemAndAssets)
                                                : defaultDeleteItemAndAssets(clipboardService))
    , m_deleteItemsAndAssets(deleteItemsAndAssets ? std::move(deleteItemsAndAssets)
                                                  : defaultDeleteItemsAndAssets(clipboardService))
    , m_searchText(searchText)
{
    // The volatile local keeps the compiler from dropping this otherwise unused address, so the
    // linker has to resolve the registration function.
    [[maybe_unused]] volatile auto keepQmlTypes = &qml_register_types_Velmora_Browser;
}

ClipboardViewModel::~ClipboardViewModel() = default;

namespace {

// The result of a deletion asked for after the service was destroyed: didPersist is false, so the
// caller sees a failure and not an empty success.
ClipboardDeletionResult serviceGoneResult(qint64 requested)
{
    ClipboardDeletionResult result;
    result.requestedItemCount = requested;
    result.didPersist = false;
    result.persistenceErrorDescription
        = QStringLiteral("The history service is no longer available.");
    return result;
}

} // namespace

// The returned function may be copied and kept longer than the service, hence the weak pointer.
// The entry is looked up by id at call time, in the context the caller passes.
ClipboardViewModel::DeleteItemAndAssets ClipboardViewModel::defaultDeleteItemAndAssets(
    ClipboardService &service)
{
    return [weak = QPointer<ClipboardService>(&service)](const QUuid &id, ModelContext &context) {
        if (!weak)
            return serviceGoneResult(1);
        ClipboardItemEntity *item = weak->fetchItem(id, context);
        if (!item) {
            ClipboardDeletionResult result;
            result.requestedItemCount = 1;
            return result; // already gone: nothing deleted, success
        }
        return deleteItemsAndAssets({ item }, context, weak->imageStorageService());
    };
}

ClipboardViewModel::DeleteItemsAndAssets ClipboardViewModel::defaultDeleteItemsAndAssets(
    ClipboardService &service)
{
    return [weak = QPointer<ClipboardService>(&service)](
               const QList<ClipboardItemEntity *> &items, ModelContext &context) {
        if (!weak)
            return serviceGoneResult(items.size());
        return deleteItemsAndAssets(items, context, weak->imageStorageService());
    };
}

// Assigning the current filter with 300 entries loaded emits no selectedFilterChanged, but the
// loaded count still drops to 100.
void ClipboardViewModel::setSelectedFilter(const ClipboardFilter &filter)
{
    const bool changed = filter != m_selectedFilter;
    m_selectedFilter = filter;
    if (changed)
        Q_EMIT selectedFilterChanged();
    // Every assignment, an equal filter included, starts again at one page
    // with nothing selected.
    setLoadedItemCount(m_pageSize);
    setSelectedItemId(std::nullopt);
}

void ClipboardViewModel::setSelectedFilterId(const QString &id)
{
    if (const auto filter = ClipboardFilter::fromId(id))
        setSelectedFilter(*filter);
    else
        qWarning("ClipboardViewModel: unknown filter id %s", qPrintable(id));
}

void ClipboardViewModel::setSearchText(const QString &text)
{
    // A null and an empty QString compare equal, so the stored text can still change from one to
    // the other here, without a signal.
    if (text == m_searchText) {
        m_searchText = text;
        return;
    }
    m_searchText = text;
    Q_EMIT searchTextChanged();
    setLoadedItemCount(m_pageSize);
    setSelectedItemId(std::nullopt);
    // Needed although setSelectedItemId clears the focus too: that setter returns early when
    // nothing was selected.
    setFocusedActionIndex(std::nullopt);
}

// Stores the count as given; the bounds are applied in loadMore.
void ClipboardViewModel::setLoadedItemCount(int count)
{
    if (count == m_loadedItemCount)
        return;
    m_loadedItemCount = count;
    Q_EMIT loadedItemCountChanged();
}

void ClipboardViewModel::setSelectedItemId(const std::optional<QUuid> &id)
{
    if (id == m_selectedItemId)
        return;
    m_selectedItemId = id;
    Q_EMIT selectedItemIdChanged();
    // The index counts the actions of the entry that was selected, so it must not carry over to
    // another one.
    setFocusedActionIndex(std::nullopt);
}

void ClipboardViewModel::setFocusedActionIndex(const std::optional<int> &index)
{
    if (index == m_focusedActionIndex)
        return;
    m_focusedActionIndex = index;
    Q_EMIT focusedActionIndexChanged();
}

void ClipboardViewModel::setCopyFeedbackItemId(const std::optional<QUuid> &id)
{
    if (id == m_copyFeedbackItemId)
        return;
    m_copyFeedbackItemId = id;
    Q_EMIT copyFeedbackItemIdChanged();
}

QString ClipboardViewModel::idString(const std::optional<QUuid> &id)
{
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

// fromString yields the null id for text it cannot parse, so the null id written out in full also
// reads as none.
std::optional<QUuid> ClipboardViewModel::idFromString(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

QString ClipboardViewModel::selectedItemIdString() const
{
    return idString(m_selectedItemId);
}

void ClipboardViewModel::setSelectedItemIdString(const QString &id)
{
    setSelectedItemId(idFromString(id));
}

void ClipboardViewModel::setFocusedActionIndexInt(int index)
{
    // Every negative index means none, not just -1.
    setFocusedActionIndex(index < 0 ? std::nullopt : std::optional<int>(index));
}

QString ClipboardViewModel::copyFeedbackItemIdString() const
{
    return idString(m_copyFeedbackItemId);
}

void ClipboardViewModel::setCopyFeedbackItemIdString(const QString &id)
{
    setCopyFeedbackItemId(idFromString(id));
}

void ClipboardViewModel::loadMore(int totalCount)
{
    // A smaller total (a stale snapshot, a deletion) never shrinks what is
    // loaded, and the count never drops under one page.
    const int grown = qMin(m_loadedItemCount + m_pageSize, totalCount);
    // With pages of 100 and 250 matches, the count goes from 100 to 200, then to 250. A later
    // total of 180 leaves it at 250, and with only 30 matches it stays at 100.
    setLoadedItemCount(qMax(qMax(grown, m_loadedItemCount), m_pageSize));
}

std::optional<QImage> ClipboardViewModel::appIcon(const SourceAppInfoEntity &appInfo)
{
    const QString key = appInfo.bundleIdentifier();
    const auto cached = m_appIconCache.constFind(key);
    // A hit returns without looking at the entity's icon data, so the first icon decoded for an
    // identifier stays in use.
    if (cached != m_appIconCache.cend())
        return *cached;
    const auto data = appInfo.iconData();
    if (!data)
        return std::nullopt;
    QImage image = QImage::fromData(*data);
    // Failures are not remembered: the next call for this application tries again.
    if (image.isNull())
        return std::nullopt;
    m_appIconCache.insert(key, image);
    // Emitted after the insertion, so a slot that asks for the same icon finds it in the cache and
    // does not decode it again.
    Q_EMIT appIconCacheChanged();
    return image;
}
