/*
 * Turns clicks and keys in a history window into calls on the view model, and holds the alert
 * state their results lead to. Most ids arrive as strings, are parsed and are then looked up in
 * the page's current entries. Failures come back as a message or an outcome, which sets a flag and
 * emits alertsChanged. Deleting and clearing are split into a request, which records what is
 * pending, and a confirmation, which acts on it. The page order is read before a removal, because
 * the next selection is worked out from where the entry stood.
 */
#include "HistoryWindowController.h"

#include "BookmarkToggleOutcome.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardItemAction.h"
#include "ClipboardItemEntity.h"
#include "ClipboardItemKeyboardNavigation.h"
#include "ClipboardPageModel.h"
#include "ClipboardService.h"
#include "ClipboardViewModel.h"
#include "Localization.h"
#include "MonitoringService.h"
#include "SourceAppInfoEntity.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QTimer>
#include <algorithm>

namespace {

QList<QUuid> idsOf(const QList<ClipboardItemEntity *> &items)
{
    QList<QUuid> ids;
    ids.reserve(items.size());
    for (const ClipboardItemEntity *item : items)
        ids.append(item->id());
    return ids;
}

} // namespace

HistoryWindowController::HistoryWindowController(QObject *parent)
    : QObject(parent)
{
}

HistoryWindowController::~HistoryWindowController() = default;

void HistoryWindowController::setViewModel(ClipboardViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    m_viewModel = viewModel;
    // The old index may live on, so its signal must be cut off before the new one is taken. On the
    // first call the connection is empty and disconnect() just returns false.
    disconnect(m_appsConnection);
    m_index = nullptr;
    if (ModelContext *ctx = context()) {
        m_index = &ClipboardHistoryIndex::forContext(*ctx);
        m_appsConnection = connect(m_index.data(), &ClipboardHistoryIndex::filterableAppsChanged,
            this, &HistoryWindowController::filterableAppsChanged);
    }
    // Both signals are needed: the application list is read through the index, which has just
    // changed along with the view model.
    Q_EMIT inputsChanged();
    Q_EMIT filterableAppsChanged();
}

void HistoryWindowController::setPageModel(ClipboardPageModel *pageModel)
{
    if (m_pageModel == pageModel)
        return;
    m_pageModel = pageModel;
    Q_EMIT inputsChanged();
}

ModelContext *HistoryWindowController::context() const
{
    // Null exactly when the view model is unset or already destroyed. Callers that check the
    // context have therefore checked m_viewModel too, and toggleBookmark(),
    // confirmClearAllBookmarks() and finishDelete() rely on that when they use it.
    return m_viewModel ? &m_viewModel->clipboardService().modelContainer().mainContext() : nullptr;
}

ClipboardHistoryIndex *HistoryWindowController::index() const
{
    return m_index;
}

QList<ClipboardItemEntity *> HistoryWindowController::pageItems() const
{
    if (!m_pageModel)
        return {};
    // Each call flushes the page model before reading, so even the const lookups built on this can
    // make it do work.
    m_pageModel->flush();
    return m_pageModel->items();
}

QList<QUuid> HistoryWindowController::pageIds() const
{
    return idsOf(pageItems());
}

// Searches the page only. An entry that is stored but not listed gives null, which is what keeps
// opening, the row actions and delete requests to entries the window lists.
ClipboardItemEntity *HistoryWindowController::pageItem(const QUuid &id) const
{
    for (ClipboardItemEntity *item : pageItems()) {
        if (item->id() == id)
            return item;
    }
    return nullptr;
}

Pasteboard &HistoryWindowController::pasteboard() const
{
    // Without a pasteboard of its own this dereferences the view model, so callers must check
    // m_viewModel first, as copyNow() and copyItemForDetail() do.
    return m_pasteboard ? *m_pasteboard : m_viewModel->monitoringService().pasteboard();
}

bool HistoryWindowController::isSelected(const QUuid &id) const
{
    return m_viewModel && m_viewModel->selectedItemId() == id;
}

QString HistoryWindowController::itemToDeleteString() const
{
    return ClipboardViewModel::idString(m_itemToDelete);
}

bool HistoryWindowController::isKeyboardNavigationSuspended() const
{
    // Covers each alert and pending confirmation of this class. A new alert has to be added here
    // as well, or the property stays false while that alert is up.
    return m_showingBookmarkLimitAlert || m_showingClearBookmarksAlert || m_itemToDelete.has_value()
        || m_pendingFilterHistoryClear.has_value() || m_showingDeleteFailureAlert
        || m_showingBookmarkFailureAlert || m_showingOpenFailureAlert
        || m_showingRevealFailureAlert;
}

// Source applications ----------------------------------------------------

QList<SourceAppInfoEntity *> HistoryWindowController::filterableApps() const
{
    return m_index ? m_index->filterableApps() : QList<SourceAppInfoEntity *>();
}

QVariantList HistoryWindowController::filterableAppsVariant() const
{
    QVariantList list;
    // Stored as QObject pointers, the form in which QML can read the properties of an object held
    // in a variant.
    for (SourceAppInfoEntity *app : filterableApps())
        list.append(QVariant::fromValue(static_cast<QObject *>(app)));
    return list;
}

// Handlers ----------------------------------------------------------------

QVariantList HistoryWindowController::availableActions(const QString &id) const
{
    const std::optional<QUuid> uuid = ClipboardViewModel::idFromString(id);
    const ClipboardItemEntity *item = uuid ? pageItem(*uuid) : nullptr;
    if (!item)
        return {};
    QVariantList actions;
    const auto type = item->itemType();
    // These are the same two types that openItem() handles; keep both places in step, or the list
    // offers an Open that does nothing.
    if (type == ClipboardItemEntity::ItemType::link || type == ClipboardItemEntity::ItemType::file)
        actions.append(int(ClipboardItemAction::Open));
    actions << int(ClipboardItemAction::Copy) << int(ClipboardItemAction::Bookmark)
            << int(ClipboardItemAction::Delete);
    return actions;
}

void HistoryWindowController::openItem(const QString &id)
{
    const std::optional<QUuid> uuid = ClipboardViewModel::idFromString(id);
    ClipboardItemEntity *item = uuid ? pageItem(*uuid) : nullptr;
    if (!item || !m_viewModel)
        return;
    switch (item->itemType()) {
    case ClipboardItemEntity::ItemType::link:
        // Without a browser the desktop refuses the address: say so in the
        // window instead of leaving the click without answer.
        if (!m_viewModel->openLink(*item)) {
            m_showingOpenFailureAlert = true;
            Q_EMIT alertsChanged();
        }
        break;
    case ClipboardItemEntity::ItemType::file:
        // The desktop answers later (a file manager starting, or the folder
        // opened instead); only a failure of both is told.
        m_viewModel->revealInFinder(*item, this, [this](bool shown) {
            // Two quick clicks can both fail. The second answer then finds the flag set and emits
            // nothing.
            if (shown || m_showingRevealFailureAlert)
                return;
            m_showingRevealFailureAlert = true;
            Q_EMIT alertsChanged();
        });
        break;
    default:
        break;
    }
}

// Reached from a timer, a turn after the request, so the view model is checked again and the page
// is read afresh. The entry is marked as copied only if the copy succeeded.
void HistoryWindowController::copyNow(const QUuid &id, bool flash)
{
    if (!m_viewModel)
        return;
    const bool copied = m_viewModel->copyItem(id, pageItems(), pasteboard());
    if (flash && copied)
        m_viewModel->flashCopyFeedback(id);
}

// Copies within the call, because the caller needs the result. False stands for a malformed id, a
// missing view model or a failed copy alike.
bool HistoryWindowController::copyItemForDetail(const QString &id)
{
    const std::optional<QUuid> uuid = ClipboardViewModel::idFromString(id);
    if (!uuid || !m_viewModel)
        return false;
    return m_viewModel->copyItem(*uuid, pageItems(), pasteboard());
}

void HistoryWindowController::copyItemWithFeedback(const QString &id)
{
    const std::optional<QUuid> uuid = ClipboardViewModel::idFromString(id);
    if (!uuid)
        return;
    // With this object as context, the timer's call is dropped if the controller is destroyed
    // first. The parsed id is captured by value, since the string is only borrowed.
    QTimer::singleShot(0, this, [this, id = *uuid] { copyNow(id, true); });
}

void HistoryWindowController::performAction(const QString &id, int action)
{
    const std::optional<QUuid> uuid = ClipboardViewModel::idFromString(id);
    ClipboardItemEntity *item = uuid ? pageItem(*uuid) : nullptr;
    if (!item)
        return;
    // A number that matches none of the cases does nothing.
    switch (ClipboardItemAction(action)) {
    case ClipboardItemAction::Open:
        openItem(id);
        break;
    case ClipboardItemAction::Copy:
        copyItemWithFeedback(id);
        break;
    case ClipboardItemAction::Bookmark:
        toggleBookmark(id);
        break;
    case ClipboardItemAction::Delete:
        // Only marks the entry, as requestDelete() does; nothing is deleted before
        // confirmDelete().
        m_itemToDelete = item->id();
        Q_EMIT alertsChanged();
        break;
    }
}

void HistoryWindowController::toggleBookmark(const QString &id)
{
    const std::optional<QUuid> uuid = ClipboardViewModel::idFromString(id);
    ModelContext *ctx = context();
    if (!uuid || !ctx)
        return;
    // The page order, the selection and the bookmark state are all read before the toggle, because
    // afterwards the entry may have changed or left the page.
    const QList<ClipboardItemEntity *> page = pageItems();
    const QList<QUuid> ids = idsOf(page);
    const bool wasSelected = isSelected(*uuid);
    bool leavesPage = false;
    for (const ClipboardItemEntity *item : page) {
        if (item->id() != *uuid)
            continue;
        // Only taking a bookmark away can remove an entry from the page, so an entry without one
        // keeps leavesPage false.
        if (item->isBookmarked()) {
            const std::optional<QDateTime> cutoff
                = m_pageModel ? m_pageModel->cutoffDate() : std::nullopt;
            // The entry goes if the page lists bookmarks only, or if it is older than the cutoff
            // and only its bookmark kept it listed. With a cutoff of 1 March, an entry of 20
            // February leaves and one of 5 March stays; one exactly at the cutoff stays too.
            leavesPage = m_viewModel->selectedFilter().kind() == ClipboardFilter::Kind::bookmarked
                || (cutoff && cutoff->isValid() && item->timestamp() < *cutoff);
        }
        break;
    }

    const BookmarkToggleOutcome outcome = m_viewModel->toggleBookmark(*uuid, *ctx);
    if (outcome.isToggled()) {
        // The selection moves only if the selected entry disappears. The list passed on still
        // contains that entry, so its old position is known.
        if (wasSelected && leavesPage)
            m_viewModel->setSelectedItemId(
                ClipboardItemKeyboardNavigation::selectionAfterRemoval(*uuid, ids));
    } else if (outcome.isLimitReached()) {
        // Set before the signal, since the count and the flag share alertsChanged and are read
        // together.
        m_bookmarkLimitCount = outcome.limit();
        m_showingBookmarkLimitAlert = true;
        Q_EMIT alertsChanged();
    } else if (outcome.isSaveFailure()) {
        // The change was undone; say so rather than leave the user believing
        // the switch took.
        m_bookmarkFailureMessage = outcome.errorDescription();
        m_showingBookmarkFailureAlert = true;
        Q_EMIT alertsChanged();
    }
}

void HistoryWindowController::requestClearAllBookmarks()
{
    // A snapshot taken as the alert opens; it doesn't follow later changes.
    m_bookmarkedItemCount = m_index ? m_index->bookmarkedCount() : 0;
    m_showingClearBookmarksAlert = true;
    Q_EMIT alertsChanged();
}

void HistoryWindowController::confirmClearAllBookmarks()
{
    // Taken down and signalled first, so a failure below raises its alert after the confirmation
    // has gone, not on top of it.
    m_showingClearBookmarksAlert = false;
    Q_EMIT alertsChanged();
    ModelContext *ctx = context();
    if (!ctx)
        return;
    if (const std::optional<QString> failure = m_viewModel->clearAllBookmarks(*ctx)) {
        m_bookmarkFailureMessage = *failure;
        m_showingBookmarkFailureAlert = true;
        Q_EMIT alertsChanged();
    }
}

void HistoryWindowController::requestDelete(const QString &id)
{
    const std::optional<QUuid> uuid = ClipboardViewModel::idFromString(id);
    ClipboardItemEntity *item = uuid ? pageItem(*uuid) : nullptr;
    // An id that is malformed or not on the page becomes nullopt, which also takes down a
    // confirmation open for another entry. Asking again for the same entry changes nothing and
    // emits nothing.
    const std::optional<QUuid> next = item ? std::optional<QUuid>(item->id()) : std::nullopt;
    if (next == m_itemToDelete)
        return;
    m_itemToDelete = next;
    Q_EMIT alertsChanged();
}

void HistoryWindowController::cancelDelete()
{
    if (!m_itemToDelete)
        return;
    m_itemToDelete.reset();
    Q_EMIT alertsChanged();
}

void HistoryWindowController::confirmDelete()
{
    if (m_itemToDelete) {
        // Copied out because the reset below runs before the timer does.
        const QUuid id = *m_itemToDelete;
        const QList<QUuid> ids = pageIds();
        const bool wasSelected = isSelected(id);
        QTimer::singleShot(
            0, this, [this, id, ids, wasSelected] { finishDelete(id, ids, wasSelected); });
    }
    m_itemToDelete.reset();
    Q_EMIT alertsChanged();
}

void HistoryWindowController::finishDelete(
    const QUuid &id, const QList<QUuid> &ids, bool wasSelected)
{
    // Looked up again, as the view model may have gone since the confirmation.
    ModelContext *ctx = context();
    if (!ctx)
        return;
    // On failure the entry remains, so the selection is left where it is.
    if (const std::optional<QString> failure = m_viewModel->deleteItem(id, *ctx)) {
        showDeleteFailure(*failure);
        return;
    }
    if (wasSelected)
        m_viewModel->setSelectedItemId(
            ClipboardItemKeyboardNavigation::selectionAfterRemoval(id, ids));
}

// Shared by single deletions and by clearing a filter's history; the message is set before the
// signal so that the alert opens with the right text.
void HistoryWindowController::showDeleteFailure(const QString &message)
{
    m_deleteFailureMessage = message;
    m_showingDeleteFailureAlert = true;
    Q_EMIT alertsChanged();
}

void HistoryWindowController::requestFilterHistoryClear(const QString &filterId)
{
    const std::optional<ClipboardFilter> filter = ClipboardFilter::fromId(filterId);
    if (!filter || !m_viewModel || !m_index)
        return;
    // The window switches to the filter before anything is counted, and stays there even if there
    // is nothing to clear or the user cancels.
    m_viewModel->setSelectedFilter(*filter);
    const FilterHistoryClearRequest request = ClipboardViewModel::filterHistoryClearRequest(
        *filter, m_index->items(), displayNameForAppFilter(filterId));
    // An empty result opens no confirmation and also drops one left from an earlier request.
    if (request.itemCount <= 0)
        m_pendingFilterHistoryClear.reset();
    else
        m_pendingFilterHistoryClear = request;
    Q_EMIT alertsChanged();
}

QString HistoryWindowController::displayNameForAppFilter(const QString &filterId) const
{
    const std::optional<ClipboardFilter> filter = ClipboardFilter::fromId(filterId);
    if (!filter || filter->kind() != ClipboardFilter::Kind::app)
        return {};
    for (const SourceAppInfoEntity *app : filterableApps()) {
        if (app->bundleIdentifier() == filter->bundleId()) {
            if (const std::optional<QString> name = app->appName())
                return *name;
            // A match without a name ends the search and gets the same fallback text as an
            // application missing from the list. Filters of another kind have returned an empty
            // string above.
            break;
        }
    }
    return localizedText(QStringLiteral("unknown_app"));
}

void HistoryWindowController::confirmFilterHistoryClear()
{
    if (!m_pendingFilterHistoryClear)
        return;
    // Copied, because the reset destroys the stored request while its contents are still needed
    // below.
    const FilterHistoryClearRequest request = *m_pendingFilterHistoryClear;
    m_pendingFilterHistoryClear.reset();
    Q_EMIT alertsChanged();
    ModelContext *ctx = context();
    if (!ctx || !m_index)
        return;
    // Only what the confirmation counted is deleted (the request's ids).
    if (const std::optional<QString> failure
        = m_viewModel->clearFilterHistory(request, m_index->items(), *ctx))
        showDeleteFailure(*failure);
}

void HistoryWindowController::cancelFilterHistoryClear()
{
    if (!m_pendingFilterHistoryClear)
        return;
    m_pendingFilterHistoryClear.reset();
    Q_EMIT alertsChanged();
}

void HistoryWindowController::loadMore()
{
    // Needs both models: the total comes from the page model, the request goes to the view model.
    if (m_viewModel && m_pageModel)
        m_viewModel->loadMore(m_pageModel->totalCount());
}

void HistoryWindowController::dismissBookmarkLimitAlert()
{
    // Like the other dismiss functions, returns without a signal when the flag is already clear,
    // so a window can call it however the alert closed.
    if (!m_showingBookmarkLimitAlert)
        return;
    m_showingBookmarkLimitAlert = false;
    Q_EMIT alertsChanged();
}

void HistoryWindowController::dismissClearBookmarksAlert()
{
    if (!m_showingClearBookmarksAlert)
        return;
    // Closes the question without touching a bookmark. After a confirmation the flag is already
    // down and this isn't reached.
    m_showingClearBookmarksAlert = false;
    Q_EMIT alertsChanged();
}

void HistoryWindowController::dismissDeleteFailureAlert()
{
    if (!m_showingDeleteFailureAlert)
        return;
    // The message is kept until the next failure replaces it, so the text doesn't vanish while the
    // alert closes.
    m_showingDeleteFailureAlert = false;
    Q_EMIT alertsChanged();
}

void HistoryWindowController::dismissBookmarkFailureAlert()
{
    if (!m_showingBookmarkFailureAlert)
        return;
    // One flag serves both a failed toggle and a failed clearing of all bookmarks.
    m_showingBookmarkFailureAlert = false;
    Q_EMIT alertsChanged();
}

void HistoryWindowController::dismissOpenFailureAlert()
{
    if (!m_showingOpenFailureAlert)
        return;
    m_showingOpenFailureAlert = false;
    Q_EMIT alertsChanged();
}

void HistoryWindowController::dismissRevealFailureAlert()
{
    if (!m_showingRevealFailureAlert)
        return;
    // Until this is cleared, further failed reveals are dropped by the callback in openItem().
    m_showingRevealFailureAlert = false;
    Q_EMIT alertsChanged();
}
