// The operations a history window performs on entries through its view
// model: copy back, copy confirmation, bookmarks, delete, open, reveal, and
// clearing a filter's history.
#include "ClipboardViewModel.h"

#include "BackgroundTask.h"
#include "BookmarkPolicy.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardService.h"
#include "Localization.h"
#include "MonitoringService.h"
#include "Pasteboard.h"
#include "Workspace.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

using ItemType = ClipboardItemEntity::ItemType;

QString deleteFailedMessage()
{
    return localizedText(QStringLiteral("alert_settings_delete_failed_message"));
}

QString bookmarkSaveFailedMessage()
{
    return localizedText(QStringLiteral("alert_bookmark_save_failed_message"));
}

// Whether `bytes` hold a whole PNG: its signature, a readable header with a
// size, and the closing IEND chunk (a file cut short by a crash fails here).
// The picture itself is not decoded.
bool isCompletePng(const QByteArray &bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    if (!bytes.startsWith(signature) || !bytes.endsWith(end))
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    return size.isValid() && !size.isEmpty();
}

// Whether `path` names a regular file: a record pointing at a device or a
// pipe must not hang a read that never ends.
bool isRegularFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The bytes of the full-size PNG at `path`; empty when it is not a regular
// file holding a whole PNG. Only read, never decoded: the clipboard offers
// the file's own bytes to whoever asks for them. Runs on a worker thread: a
// large screenshot on a cold disk would stall the window.
QByteArray originalImagePng(const QString &path)
{
    if (!isRegularFile(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    return isCompletePng(bytes) ? bytes : QByteArray();
}

// The full-size file of an image entry when there is one to read.
std::optional<QString> readableOriginalImagePath(const ClipboardItemEntity &item)
{
    if (item.itemType() != ItemType::image)
        return std::nullopt;
    const std::optional<QString> path = item.originalImagePath();
    if (!path || !isRegularFile(*path))
        return std::nullopt;
    return path;
}

// The thumbnail of an image entry, offered as the PNG it is stored as; only a
// thumbnail in another format is decoded (it is at most 180 x 180).
PasteboardContents thumbnailContents(const ClipboardItemEntity &item)
{
    PasteboardContents contents;
    const std::optional<QByteArray> thumbnail = item.imageThumbnail();
    if (thumbnail && isCompletePng(*thumbnail))
        contents.png = *thumbnail;
    else if (const std::optional<QImage> image = item.thumbnailImage())
        contents.image = *image;
    return contents;
}

// Numbers the copy-backs of the whole process (there is one clipboard): an
// image whose file is still being read is written only while no later
// copy-back has started. Main thread only.
quint64 &latestCopyBack()
{
    static quint64 generation = 0;
    return generation;
}

// What copying `item` back writes at once, built before the clipboard is
// touched; none when there is nothing to write. An image's full-size file
// is left to the caller, which reads it off the main thread.
std::optional<PasteboardContents> copyBackContents(const ClipboardItemEntity &item)
{
    PasteboardContents contents;
    switch (item.itemType()) {
    case ItemType::text: {
        const std::optional<QByteArray> rich = item.textRichContent();
        const std::optional<QString> format = item.textSubTypeFormat();
        if (rich && !rich->isEmpty() && format) {
            if (*format == QLatin1String("rtf"))
                contents.rtf = *rich;
            else if (*format == QLatin1String("html"))
                contents.html = *rich;
        }
        const std::optional<QString> text = item.textContent();
        if (text && !text->isEmpty())
            contents.string = *text;
        break;
    }
    case ItemType::link: {
        // The text as it was copied; the page address found later is not used.
        const std::optional<QString> text = item.textContent();
        if (text && !text->isEmpty())
            contents.string = *text;
        break;
    }
    case ItemType::file:
        contents.urls = item.fileURLList().value_or(QList<QUrl>());
        break;
    case ItemType::image:
        contents = thumbnailContents(item);
        break;
    }
    if (contents.isEmpty())
        return std::nullopt;
    return contents;
}

} // namespace

Workspace &ClipboardViewModel::workspace() const
{
    return m_workspace ? *m_workspace : Workspace::shared();
}

// Copy back -------------------------------------------------------------

bool ClipboardViewModel::copyItem(
    const QUuid &id, const QList<ClipboardItemEntity *> &items, Pasteboard &pasteboard)
{
    const auto found = std::find_if(items.cbegin(), items.cend(),
        [&id](const ClipboardItemEntity *item) { return item && item->id() == id; });
    if (found == items.cend())
        return false;
    const ClipboardItemEntity &item = **found;
    const std::optional<PasteboardContents> contents = copyBackContents(item);
    const std::optional<QString> originalPath = readableOriginalImagePath(item);
    if (!contents && !originalPath)
        return false; // the user's clipboard stays as it is
    const quint64 generation = ++latestCopyBack();
    const auto write = [this](Pasteboard &target, const PasteboardContents &written) {
        target.write(written);
        // The count of the pasteboard the monitor polls, read right after our
        // write: its next tick sees nothing new.
        m_monitoringService.setLastChangeCount(m_monitoringService.pasteboard().changeCount());
    };
    if (!originalPath) {
        write(pasteboard, *contents);
        return true;
    }

    // The full-size PNG is read and checked on a worker; the clipboard is
    // written back here. The thumbnail stands in when the file turns out
    // unreadable or not a whole PNG. The read is dropped when a later
    // copy-back has started meanwhile, or another client has taken the
    // clipboard since: the user's latest copy wins.
    Pasteboard *target = &pasteboard;
    const qint64 countAtRequest = pasteboard.changeCount();
    const PasteboardContents fallback = contents.value_or(PasteboardContents());
    // The read belongs to this view model: once it is gone (its window
    // closed), the image is not written back.
    BackgroundTask::run(
        this, [path = *originalPath] { return originalImagePng(path); },
        [write, target, generation, countAtRequest, fallback](const QByteArray &png) {
            if (generation != latestCopyBack() || target->changeCount() != countAtRequest)
                return;
            PasteboardContents written;
            if (!png.isEmpty())
                written.png = png;
            else
                written = fallback;
            if (!written.isEmpty())
                write(*target, written);
        });
    return true;
}

bool ClipboardViewModel::copyItem(const QString &id)
{
    const std::optional<QUuid> uuid = idFromString(id);
    if (!uuid)
        return false;
    ModelContext &context = m_clipboardService.modelContainer().mainContext();
    ClipboardItemEntity *item = m_clipboardService.fetchItem(*uuid, context);
    if (!item)
        return false;
    return copyItem(*uuid, { item }, m_monitoringService.pasteboard());
}

void ClipboardViewModel::flashCopyFeedback(const QUuid &id)
{
    setCopyFeedbackItemId(id);
    // One timer per call, none cancelled: a later copy of another entry
    // keeps its own full second, and this one clears only its own mark.
    QTimer::singleShot(copyFeedbackDurationMs, this, [this, id] {
        if (m_copyFeedbackItemId == id)
            setCopyFeedbackItemId(std::nullopt);
    });
}

void ClipboardViewModel::flashCopyFeedback(const QString &id)
{
    if (const std::optional<QUuid> uuid = idFromString(id))
        flashCopyFeedback(*uuid);
}

// Bookmarks ---------------------------------------------------------------

BookmarkToggleOutcome ClipboardViewModel::toggleBookmark(const QUuid &id, ModelContext &context)
{
    ClipboardItemEntity *item = m_clipboardService.fetchItem(id, context);
    if (!item)
        return BookmarkToggleOutcome::failure(
            { ClipboardViewModelError::itemNotFound, QStringLiteral("Item not found") });
    const bool wasBookmarked = item->isBookmarked();
    // Removing a bookmark is always allowed, also above a lowered limit.
    if (!wasBookmarked && !m_clipboardService.canAddBookmark(context))
        return BookmarkToggleOutcome::limitReached(BookmarkPolicy::shared().maxCount());
    item->setIsBookmarked(!wasBookmarked);
    if (context.save()) {
        // Shown as done, an unsaved bookmark would vanish at the next start
        // and let the entry expire; undo it and say so instead. Only this
        // flag is put back: other pending changes of the context stay.
        item->setIsBookmarked(wasBookmarked);
        return BookmarkToggleOutcome::failure(
            { ClipboardViewModelError::saveFailed, bookmarkSaveFailedMessage() });
    }
    return BookmarkToggleOutcome::toggled();
}

BookmarkToggleOutcome ClipboardViewModel::toggleBookmark(const QString &id)
{
    const std::optional<QUuid> uuid = idFromString(id);
    if (!uuid)
        return BookmarkToggleOutcome::failure(
            { ClipboardViewModelError::itemNotFound, QStringLiteral("Item not found") });
    return toggleBookmark(*uuid, m_clipboardService.modelContainer().mainContext());
}

std::optional<QString> ClipboardViewModel::clearAllBookmarks(ModelContext &context)
{
    const auto bookmarked = context.fetch(
        FetchDescriptor<ClipboardItemEntity>(ClipboardService::bookmarkedItemsPredicate()));
    if (!bookmarked || bookmarked->isEmpty())
        return std::nullopt;
    if (m_clipboardService.clearBookmarks(*bookmarked, context)) {
        for (ClipboardItemEntity *item : std::as_const(*bookmarked))
            item->setIsBookmarked(true);
        return bookmarkSaveFailedMessage();
    }
    return std::nullopt;
}

QString ClipboardViewModel::clearAllBookmarks()
{
    return clearAllBookmarks(m_clipboardService.modelContainer().mainContext()).value_or(QString());
}

// Delete ------------------------------------------------------------------

std::optional<QString> ClipboardViewModel::deleteItem(const QUuid &id, ModelContext &context)
{
    // Image files that could not be removed after a saved deletion are not
    // the user's concern here: the entry is gone.
    if (m_deleteItemAndAssets(id, context).didPersist)
        return std::nullopt;
    return deleteFailedMessage();
}

QString ClipboardViewModel::deleteItem(const QString &id)
{
    const std::optional<QUuid> uuid = idFromString(id);
    if (!uuid)
        return {};
    return deleteItem(*uuid, m_clipboardService.modelContainer().mainContext()).value_or(QString());
}

// Open and reveal ---------------------------------------------------------

bool ClipboardViewModel::openLink(const ClipboardItemEntity &item)
{
    if (item.itemType() != ItemType::link)
        return true;
    const std::optional<QString> text = item.textContent();
    if (!text)
        return true;
    const QUrl url(*text, QUrl::StrictMode);
    // Copied text decides what is opened, so only web pages are: never a
    // local file, a script or another program's scheme.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return true;
    return workspace().openURL(url);
}

void ClipboardViewModel::openLink(const QString &id)
{
    const std::optional<QUuid> uuid = idFromString(id);
    if (!uuid)
        return;
    if (ClipboardItemEntity *item
        = m_clipboardService.fetchItem(*uuid, m_clipboardService.modelContainer().mainContext()))
        openLink(*item);
}

void ClipboardViewModel::revealInFinder(
    const ClipboardItemEntity &item, QObject *context, std::function<void(bool shown)> shown)
{
    if (item.itemType() != ItemType::file)
        return;
    QStringList paths;
    const std::optional<QList<QUrl>> urls = item.fileURLList();
    for (const QUrl &url : urls.value_or(QList<QUrl> {})) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
        if (!path.isEmpty() && QFileInfo(path).isAbsolute() && !paths.contains(path))
            paths.append(path);
    }
    // With nothing to show the workspace answers "not shown" as well.
    workspace().activateFileViewerSelecting(paths, context, std::move(shown));
}

void ClipboardViewModel::revealInFinder(const QString &id)
{
    const std::optional<QUuid> uuid = idFromString(id);
    if (!uuid)
        return;
    if (ClipboardItemEntity *item
        = m_clipboardService.fetchItem(*uuid, m_clipboardService.modelContainer().mainContext()))
        revealInFinder(*item);
}

// Clearing a filter's history ---------------------------------------------

FilterHistoryClearRequest ClipboardViewModel::filterHistoryClearRequest(
    const ClipboardFilter &filter, const QList<ClipboardItemEntity *> &items,
    const QString &appDisplayName)
{
    return FilterHistoryClearRequest::make(filter, items, appDisplayName);
}

FilterHistoryClearRequest ClipboardViewModel::filterHistoryClearRequest(
    const QString &filterId, const QString &appDisplayName) const
{
    const std::optional<ClipboardFilter> filter = ClipboardFilter::fromId(filterId);
    if (!filter)
        return {};
    ModelContext &context = m_clipboardService.modelContainer().mainContext();
    return filterHistoryClearRequest(
        *filter, ClipboardHistoryIndex::forContext(context).items(), appDisplayName);
}

std::optional<QString> ClipboardViewModel::clearFilterHistory(
    const FilterHistoryClearRequest &request, const QList<ClipboardItemEntity *> &items,
    ModelContext &context)
{
    // Exactly what the user confirmed: the counted entries that are still
    // clearable (not bookmarked meanwhile), none that arrived since.
    const QSet<QUuid> counted(request.itemIds.cbegin(), request.itemIds.cend());
    QList<ClipboardItemEntity *> targets;
    QSet<QUuid> targetIds;
    for (ClipboardItemEntity *item : request.filter.clearableItems(items)) {
        const QUuid id = item->id();
        if (counted.contains(id)) {
            targets.append(item);
            targetIds.insert(id);
        }
    }

    if (!m_deleteItemsAndAssets(targets, context).didPersist)
        return deleteFailedMessage();

    QList<ClipboardItemEntity *> remaining;
    remaining.reserve(items.size());
    for (ClipboardItemEntity *item : items) {
        if (item && !targetIds.contains(item->id()))
            remaining.append(item);
    }

    if (isAppFilterStale(request.filter, remaining) && m_selectedFilter == request.filter) {
        // Nothing of that application is left to list: back to every entry
        // (which also starts again at one page with nothing selected).
        setSelectedFilter(ClipboardFilter::allItems());
        return std::nullopt;
    }
    setSelectedItemId(std::nullopt);
    setFocusedActionIndex(std::nullopt);
    setCopyFeedbackItemId(std::nullopt);
    setLoadedItemCount(m_pageSize);
    return std::nullopt;
}

QString ClipboardViewModel::clearFilterHistory(const FilterHistoryClearRequest &request)
{
    ModelContext &context = m_clipboardService.modelContainer().mainContext();
    return clearFilterHistory(request, ClipboardHistoryIndex::forContext(context).items(), context)
        .value_or(QString());
}
