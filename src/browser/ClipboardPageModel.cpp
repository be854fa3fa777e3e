/*
 * Serves one page of clipboard entries to QML as a flat list model and turns each change of page
 * into small row signals, so that a view keeps its delegates. Setters, view model signals and
 * index signals mostly end in schedule(), whose zero timer runs recompute() once for a burst of
 * changes. recompute() asks the index for the page that fits the view model's filter, search text
 * and loaded count and the cutoff date. It then passes the result to applyRows(), which alone
 * edits the rows, and announces counts and search state afterwards.
 */
#include "ClipboardPageModel.h"

#include "ClipboardService.h"
#include "ClipboardViewModel.h"
#include "HistoryRetentionPolicy.h"
#include "SourceAppInfoEntity.h"
#include "persistence/ModelContainer.h"

#include <algorithm>

namespace {

// Qt 6.4's list comparison hands memcmp a null pointer when a list is
// empty, which is undefined; this compares element by element.
bool sameRows(const QList<ClipboardItemEntity *> &a, const QList<ClipboardItemEntity *> &b)
{
    // The sizes must be compared first, because this form of std::equal reads b for as long as a
    // lasts. Only pointers are compared, so an edit inside an entry goes unseen here;
    // m_changedItems covers that case.
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

// A missing value becomes an invalid QVariant, which QML sees as undefined, so a delegate can tell
// it from an empty text.
template <typename T> QVariant optionalVariant(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Indices (into `sequence`) of one longest strictly increasing subsequence.
std::vector<int> longestIncreasing(const std::vector<int> &sequence)
{
    // For each run length, tails keeps the run that ends in the smallest value, so the values it
    // points to stay sorted and can be searched by bisection. With {2, 0, 1}, index 1 replaces
    // index 0, then index 2 extends the run, giving the indices {1, 2}.
    std::vector<int> tails; // index of the last element of a run of each length
    std::vector<int> previous(sequence.size(), -1);
    for (int i = 0; i < int(sequence.size()); ++i) {
        // Finds the first tail whose value is not below this one. An equal value would replace
        // that tail rather than lengthen the run, which keeps the result strictly increasing.
        const auto it = std::lower_bound(tails.begin(), tails.end(), sequence[size_t(i)],
            [&](int index, int value) { return sequence[size_t(index)] < value; });
        if (it != tails.begin())
            previous[size_t(i)] = *(it - 1);
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<int> result(tails.size());
    int k = tails.empty() ? -1 : tails.back();
    // Follows the links back from the end of the longest run, filling the result from its last
    // place to its first. An empty sequence skips the loop, so the -1 in k is never used as an
    // index.
    for (auto r = result.rbegin(); r != result.rend(); ++r) {
        *r = k;
        k = previous[size_t(k)];
    }
    return result;
}

} // namespace

ClipboardPageModel::ClipboardPageModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // With a zero interval, the single shot fires once control is back in the event loop, after
    // the current code has made all its changes.
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ClipboardPageModel::recompute);
    connect(&HistoryRetentionPolicy::shared(), &HistoryRetentionPolicy::retentionDaysChanged, this,
        [this] {
            if (m_followsRetentionPolicy)
                schedule();
        });
}

ClipboardPageModel::~ClipboardPageModel() = default;

// A valid parent means a row of this list, and rows have no children, so the answer must then be
// 0.
int ClipboardPageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// QML delegates read the roles by these names, as text, so a renamed role breaks a binding without
// any compile error.
QHash<int, QByteArray> ClipboardPageModel::roleNames() const
{
    return {
        { IdRole, "id" },
        { ObjectRole, "item" },
        { TypeRole, "type" },
        { TextContentRole, "textContent" },
        { TextSubTypeRole, "textSubType" },
        { TextSubTypeFormatRole, "textSubTypeFormat" },
        { LinkURLRole, "linkURL" },
        { LinkTitleRole, "linkTitle" },
        { LinkDescriptionRole, "linkDescription" },
        { LinkImageURLRole, "linkImageURL" },
        { FilePathRole, "filePath" },
        { FileURLsRole, "fileURLs" },
        { FileDisplayPathRole, "fileDisplayPath" },
        { FileCountRole, "fileCount" },
        { FileSizeBytesRole, "fileSizeBytes" },
        { FileModifiedAtRole, "fileModifiedAt" },
        { ImageWidthRole, "imageWidth" },
        { ImageHeightRole, "imageHeight" },
        { OriginalImagePathRole, "originalImagePath" },
        { ThumbnailIdRole, "thumbnailId" },
        { IsBookmarkedRole, "isBookmarked" },
        { TimestampRole, "timestamp" },
        { SourceAppNameRole, "sourceAppName" },
        { SourceAppBundleIdRole, "sourceAppBundleId" },
        { SourceAppRole, "sourceApp" },
    };
}

QVariant ClipboardPageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const ClipboardItemEntity &item = *m_rows.at(index.row());
    switch (role) {
    // The id is written without braces, in the same form as itemIds(), so the two can be compared
    // as text.
    case IdRole:
    case ThumbnailIdRole:
        // The thumbnail is read from the store by whoever draws it, keyed by
        // the entry id; reading it here would load every thumbnail.
        if (role == ThumbnailIdRole && item.itemType() != ClipboardItemEntity::ItemType::image)
            return QString();
        return item.id().toString(QUuid::WithoutBraces);
    case ObjectRole:
        return QVariant::fromValue(
            static_cast<QObject *>(const_cast<ClipboardItemEntity *>(&item)));
    case TypeRole:
        return ClipboardItemEntity::rawValue(item.itemType());
    // Rows show the start of a text; a long one is never read whole here.
    case TextContentRole:
        return optionalVariant(item.textPreview());
    case TextSubTypeRole:
        return optionalVariant(item.textSubType());
    case TextSubTypeFormatRole:
        return optionalVariant(item.textSubTypeFormat());
    case LinkURLRole:
        return optionalVariant(item.linkURL());
    case LinkTitleRole:
        return optionalVariant(item.linkTitle());
    case LinkDescriptionRole:
        return optionalVariant(item.linkDescription());
    case LinkImageURLRole:
        return optionalVariant(item.linkImageURL());
    case FilePathRole:
        return optionalVariant(item.filePath());
    case FileURLsRole: {
        const auto urls = item.fileURLList();
        // No list of URLs gives an invalid variant here, while FileCountRole below gives 0 for the
        // same entry.
        if (!urls)
            return {};
        QStringList list;
        for (const QUrl &url : *urls)
            list.append(url.toString());
        return list;
    }
    case FileDisplayPathRole:
        return fileDisplayPath(item.fileURLList(), item.filePath());
    case FileCountRole: {
        const auto urls = item.fileURLList();
        return urls ? int(urls->size()) : 0;
    }
    case FileSizeBytesRole:
        return item.fileSizeBytes();
    case FileModifiedAtRole:
        return optionalVariant(item.fileModifiedAt());
    case ImageWidthRole:
        return item.imageWidth();
    case ImageHeightRole:
        return item.imageHeight();
    case OriginalImagePathRole:
        return optionalVariant(item.originalImagePath());
    case IsBookmarkedRole:
        return item.isBookmarked();
    case TimestampRole:
        return item.timestamp();
    case SourceAppNameRole: {
        const SourceAppInfoEntity *app = item.sourceAppInfo();
        return app ? optionalVariant(app->appName()) : QVariant();
    }
    case SourceAppBundleIdRole: {
        const SourceAppInfoEntity *app = item.sourceAppInfo();
        return app ? QVariant(app->bundleIdentifier()) : QVariant();
    }
    case SourceAppRole:
        // Without a source app this is a variant holding a null object, not an invalid one like
        // the two roles above.
        return QVariant::fromValue(static_cast<QObject *>(item.sourceAppInfo()));
    default:
        return {};
    }
}

// Passing null drops the connections and empties the page, since recompute() then has nothing to
// ask for; the index stays set.
void ClipboardPageModel::setViewModel(ClipboardViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    for (const auto &connection : std::as_const(m_viewModelConnections))
        disconnect(connection);
    m_viewModelConnections.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        for (auto signal :
            { &ClipboardViewModel::selectedFilterChanged, &ClipboardViewModel::searchTextChanged,
                &ClipboardViewModel::loadedItemCountChanged })
            m_viewModelConnections.append(
                connect(viewModel, signal, this, &ClipboardPageModel::schedule));
        m_viewModelConnections.append(
            connect(viewModel, &QObject::destroyed, this, &ClipboardPageModel::schedule));
        // An index given through setHistoryIndex() is kept across view models. One chosen here is
        // replaced to match the new view model's store.
        if (!m_index || m_ownsIndexChoice) {
            setHistoryIndex(&ClipboardHistoryIndex::forContext(
                viewModel->clipboardService().modelContainer().mainContext()));
            // Must come after the call above, which clears this flag.
            m_ownsIndexChoice = true;
        }
    }
    Q_EMIT viewModelChanged();
    // The first page is there at once, so a new window draws it directly.
    recompute();
}

void ClipboardPageModel::setHistoryIndex(ClipboardHistoryIndex *index)
{
    // Cleared before the equality test, so that handing in the index already in use still pins it
    // against the next view model.
    m_ownsIndexChoice = false;
    if (index == m_index)
        return;
    for (const auto &connection : std::as_const(m_indexConnections))
        disconnect(connection);
    m_indexConnections.clear();
    m_index = index;
    // The cached results were built from the previous index, so they must not reach a page call on
    // the new one.
    m_cache = {};
    if (index) {
        m_indexConnections.append(
            connect(index, &ClipboardHistoryIndex::changed, this, &ClipboardPageModel::schedule));
        m_indexConnections.append(connect(index, &ClipboardHistoryIndex::entryDataChanged, this,
            &ClipboardPageModel::onEntryDataChanged));
        m_indexConnections.append(connect(index, &QObject::destroyed, this, [this] {
            // The store went away: its entries go with it.
            m_cache = {};
            recompute();
        }));
    }
    Q_EMIT historyIndexChanged();
    schedule();
}

// Turning this off leaves m_cutoffDate at its last value, so the cutoff stays frozen there until
// setCutoffDate() changes it.
void ClipboardPageModel::setFollowsRetentionPolicy(bool follows)
{
    if (follows == m_followsRetentionPolicy)
        return;
    m_followsRetentionPolicy = follows;
    Q_EMIT cutoffChanged();
    schedule();
}

void ClipboardPageModel::setCutoffDate(const std::optional<QDateTime> &cutoff)
{
    // Ending the policy mode counts as a change even when the date is the same, so listeners are
    // told of it.
    const bool changed = m_followsRetentionPolicy || cutoff != m_cutoffDate;
    m_followsRetentionPolicy = false;
    m_cutoffDate = cutoff;
    if (changed) {
        Q_EMIT cutoffChanged();
        schedule();
    }
}

// QML has no optional, so an invalid date stands for no cutoff.
void ClipboardPageModel::setCutoffDateValue(const QDateTime &cutoff)
{
    setCutoffDate(cutoff.isValid() ? std::optional<QDateTime>(cutoff) : std::nullopt);
}

QStringList ClipboardPageModel::itemIds() const
{
    QStringList ids;
    ids.reserve(m_rows.size());
    for (const ClipboardItemEntity *item : m_rows)
        ids.append(item->id().toString(QUuid::WithoutBraces));
    return ids;
}

int ClipboardPageModel::rowOfId(const QString &id) const
{
    // Text that holds no id gives -1, just as an id that is not on the page does.
    const auto uuid = ClipboardViewModel::idFromString(id);
    if (!uuid)
        return -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row)->id() == *uuid)
            return row;
    }
    return -1;
}

QObject *ClipboardPageModel::itemForId(const QString &id) const
{
    const int row = rowOfId(id);
    return row >= 0 ? m_rows.at(row) : nullptr;
}

void ClipboardPageModel::schedule()
{
    if (!m_timer.isActive())
        m_timer.start();
}

// Runs a scheduled recompute now, for callers that need the rows current; with none scheduled it
// does nothing.
void ClipboardPageModel::flush()
{
    if (m_timer.isActive())
        recompute();
}

// Makes recompute() read the policy's cutoff again. A fixed cutoff has nothing to read again, so
// the call is then ignored.
void ClipboardPageModel::refresh()
{
    if (m_followsRetentionPolicy)
        schedule();
}

void ClipboardPageModel::onEntryDataChanged(ClipboardItemEntity *item)
{
    // Entries outside the current rows are ignored, as no row shows them. The set merges repeated
    // edits of one entry into a single dataChanged.
    if (m_rowOf.contains(item)) {
        m_changedItems.insert(item);
        schedule();
    }
}

void ClipboardPageModel::recompute()
{
    // Direct calls also come here, from flush() and setViewModel(); stopping the timer keeps the
    // same work from running a second time.
    m_timer.stop();
    if (m_followsRetentionPolicy) {
        const auto cutoff = HistoryRetentionPolicy::shared().expirationCutoffDate();
        if (cutoff != m_cutoffDate) {
            m_cutoffDate = cutoff;
            Q_EMIT cutoffChanged();
        }
    }
    // These defaults stand when the view model or the index is absent, which gives an empty page
    // and clears the search flags.
    QList<ClipboardItemEntity *> next;
    int total = 0;
    bool searching = false;
    bool pending = false;
    if (m_viewModel && m_index) {
        // A keystroke never waits for the end of a very long text: the
        // index searches it on a worker and tells when the page changes.
        m_cache.deferLongTexts = true;
        auto page = m_index->page(m_viewModel->selectedFilter(), m_viewModel->loadedItemCount(),
            m_viewModel->searchText(), m_cutoffDate, &m_cache);
        next = std::move(page.items);
        total = page.totalCount;
        searching = page.searching;
        pending = page.pending;
    }
    const int oldCount = count();
    // Has to be worked out before applyRows(), which replaces m_rows and empties m_changedItems.
    const bool pageChanging = !sameRows(next, m_rows) || !m_changedItems.isEmpty();
    applyRows(next);
    if (count() != oldCount)
        Q_EMIT countChanged();
    else if (pageChanging)
        Q_EMIT countChanged(); // itemIds changed
    if (total != m_totalCount) {
        m_totalCount = total;
        Q_EMIT totalCountChanged();
    }
    if (searching != m_isSearching) {
        m_isSearching = searching;
        Q_EMIT isSearchingChanged();
    }
    if (pending != m_isSearchPending) {
        m_isSearchPending = pending;
        Q_EMIT isSearchPendingChanged();
    }
    // Sent last, so a handler finds the rows, the total and the search flags already up to date.
    if (pageChanging)
        Q_EMIT pageChanged();
}

void ClipboardPageModel::applyRows(const QList<ClipboardItemEntity *> &next)
{
    // The set is taken out before any signal goes out, so an edit reported by a slot during this
    // call is kept for the next recompute.
    const QSet<ClipboardItemEntity *> changed = std::exchange(m_changedItems, {});
    if (sameRows(next, m_rows)) {
        for (ClipboardItemEntity *item : changed) {
            const int row = m_rowOf.value(item, -1);
            if (row >= 0)
                Q_EMIT dataChanged(index(row), index(row));
        }
        return;
    }

    // Rows are matched by entry pointer, so the steps below count on an entry appearing once in
    // the page. For example, rows A, B, C becoming C, A, D: B is removed, C stays, A moves after
    // C, and D is inserted last.
    QHash<const ClipboardItemEntity *, int> nextIndex;
    nextIndex.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        nextIndex.insert(next.at(i), i);

    // 1. Rows that leave, bottom up, in runs.
    for (int row = int(m_rows.size()) - 1; row >= 0;) {
        if (nextIndex.contains(m_rows.at(row))) {
            --row;
            continue;
        }
        // Widens the run upwards, so that neighbouring rows leave under one signal. Working from
        // the bottom keeps the indices of the rows still to be checked valid.
        int first = row;
        while (first > 0 && !nextIndex.contains(m_rows.at(first - 1)))
            --first;
        beginRemoveRows({}, first, row);
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }

    // 2. The rows that stay keep their place when they are in order; the
    // longest run in order stays put, the others move.
    std::vector<int> sequence;
    // Holds the new position of each remaining row, in the present order. In the example, A and C
    // give {1, 0}, and the longest run is C alone.
    sequence.reserve(size_t(m_rows.size()));
    for (const ClipboardItemEntity *item : std::as_const(m_rows))
        sequence.push_back(nextIndex.value(item));
    QSet<const ClipboardItemEntity *> stable;
    for (int i : longestIncreasing(sequence))
        stable.insert(m_rows.at(i));
    QSet<const ClipboardItemEntity *> present(m_rows.cbegin(), m_rows.cend());

    // 3. Walk the new order; each new or moving entry goes right after its
    // predecessor.
    for (int i = 0; i < next.size();) {
        ClipboardItemEntity *item = next.at(i);
        if (stable.contains(item)) {
            ++i;
            continue;
        }
        // The predecessor's row is looked up because it can differ from i - 1: rows that have yet
        // to move may still lie above it.
        const int after = i == 0 ? -1 : int(m_rows.indexOf(next.at(i - 1)));
        if (!present.contains(item)) {
            int last = i;
            while (last + 1 < next.size() && !present.contains(next.at(last + 1)))
                ++last;
            // The last row is inclusive: with after at 1 and three new entries, rows 2 to 4 are
            // announced. The inserts must fill exactly that range.
            beginInsertRows({}, after + 1, after + 1 + (last - i));
            for (int k = i; k <= last; ++k)
                m_rows.insert(after + 1 + (k - i), next.at(k));
            endInsertRows();
            i = last + 1;
            continue;
        }
        const int from = int(m_rows.indexOf(item));
        const int destination = after + 1;
        if (from != destination) {
            beginMoveRows({}, from, from, {}, destination);
            // beginMoveRows() counts the destination before the row is taken out, while
            // QList::move() wants the final index, hence one less when moving down. In the example
            // A goes from 0 to destination 2, which is move(0, 1).
            m_rows.move(from, from < destination ? destination - 1 : destination);
            endMoveRows();
        }
        ++i;
    }
    Q_ASSERT(sameRows(m_rows, next));
    if (!sameRows(m_rows, next)) {
        // Never expected; keep the model truthful all the same.
        beginResetModel();
        m_rows = next;
        endResetModel();
    }

    // m_holds and m_rowOf are renewed only after the last row change, so a slot that runs on the
    // row signals above still meets their old content.
    m_holds.assign(m_rows);
    m_rowOf.clear();
    m_rowOf.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row)
        m_rowOf.insert(m_rows.at(row), row);
    // Sent once m_rowOf has the new positions. Edited entries that have left the page look up as
    // -1 and are passed over.
    for (ClipboardItemEntity *item : changed) {
        const int row = m_rowOf.value(item, -1);
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row));
    }
}
