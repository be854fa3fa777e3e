#pragma once

#include "BookmarkToggleOutcome.h"
#include "ClipboardDeletionResult.h"
#include "ClipboardFilter.h"
#include "FilterHistoryClearRequest.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class ClipboardItemEntity;
class ClipboardService;
class ImageStorageService;
class ModelContext;
class MonitoringService;
class Pasteboard;
class SourceAppInfoEntity;
class Workspace;

// The state behind one history window: the chosen filter, the search text,
// how many matching entries are loaded, the selected entry and its
// keyboard-focused action, the entry showing the copy confirmation, and the
// decoded source-application icons. One per window, main thread only. It
// holds no entries: ClipboardPageModel turns the history and this state into
// the page.
//
// Setters store an equal value without notifying. A changed search text, and
// every assignment of a filter (an equal one included), start the window
// again at one page with nothing selected; a changed selection drops the
// action focus.
//
// QML sees ids as strings without braces ("" for none) and the action focus
// as an int (-1 for none).
class ClipboardViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each history window gets its view model from its coordinator.")
    Q_PROPERTY(ClipboardFilter selectedFilter READ selectedFilter WRITE setSelectedFilter NOTIFY
            selectedFilterChanged)
    Q_PROPERTY(QString selectedFilterId READ selectedFilterId WRITE setSelectedFilterId NOTIFY
            selectedFilterChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int loadedItemCount READ loadedItemCount WRITE setLoadedItemCount NOTIFY
            loadedItemCountChanged)
    Q_PROPERTY(int pageSize READ pageSize CONSTANT)
    Q_PROPERTY(QString selectedItemId READ selectedItemIdString WRITE setSelectedItemIdString NOTIFY
            selectedItemIdChanged)
    Q_PROPERTY(int focusedActionIndex READ focusedActionIndexInt WRITE setFocusedActionIndexInt
            NOTIFY focusedActionIndexChanged)
    Q_PROPERTY(QString copyFeedbackItemId READ copyFeedbackItemIdString WRITE
            setCopyFeedbackItemIdString NOTIFY copyFeedbackItemIdChanged)

public:
    static constexpr int defaultPageSize = 100;

    using DeleteItemAndAssets
        = std::function<ClipboardDeletionResult(const QUuid &id, ModelContext &context)>;
    using DeleteItemsAndAssets = std::function<ClipboardDeletionResult(
        const QList<ClipboardItemEntity *> &items, ModelContext &context)>;

    // The services must outlive the view model. Empty deletion functions
    // stand for the defaults over `clipboardService`.
    ClipboardViewModel(ClipboardService &clipboardService, MonitoringService &monitoringService,
        ImageStorageService &imageStorageService, const QString &searchText = {},
        DeleteItemAndAssets deleteItemAndAssets = {},
        DeleteItemsAndAssets deleteItemsAndAssets = {}, QObject *parent = nullptr);
    ~ClipboardViewModel() override;

    // Deletes the entry with that id and its image files through the deletion
    // pipeline; an id that no longer exists is a success with nothing deleted.
    [[nodiscard]] static DeleteItemAndAssets defaultDeleteItemAndAssets(ClipboardService &service);
    // Deletes the entries and their image files through the deletion pipeline.
    [[nodiscard]] static DeleteItemsAndAssets defaultDeleteItemsAndAssets(
        ClipboardService &service);

    [[nodiscard]] ClipboardService &clipboardService() const { return m_clipboardService; }
    [[nodiscard]] MonitoringService &monitoringService() const { return m_monitoringService; }
    [[nodiscard]] ImageStorageService &imageStorageService() const { return m_imageStorageService; }
    [[nodiscard]] const DeleteItemAndAssets &performDeleteItemAndAssets() const
    {
        return m_deleteItemAndAssets;
    }
    [[nodiscard]] const DeleteItemsAndAssets &performDeleteItemsAndAssets() const
    {
        return m_deleteItemsAndAssets;
    }

    [[nodiscard]] int pageSize() const { return m_pageSize; }

    [[nodiscard]] ClipboardFilter selectedFilter() const { return m_selectedFilter; }
    void setSelectedFilter(const ClipboardFilter &filter);
    [[nodiscard]] QString selectedFilterId() const { return m_selectedFilter.id(); }
    // Selects the filter with that id; an unknown id changes nothing.
    void setSelectedFilterId(const QString &id);

    [[nodiscard]] QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    [[nodiscard]] int loadedItemCount() const { return m_loadedItemCount; }
    void setLoadedItemCount(int count);

    [[nodiscard]] std::optional<QUuid> selectedItemId() const { return m_selectedItemId; }
    void setSelectedItemId(const std::optional<QUuid> &id);
    [[nodiscard]] QString selectedItemIdString() const;
    void setSelectedItemIdString(const QString &id);

    [[nodiscard]] std::optional<int> focusedActionIndex() const { return m_focusedActionIndex; }
    void setFocusedActionIndex(const std::optional<int> &index);
    [[nodiscard]] int focusedActionIndexInt() const { return m_focusedActionIndex.value_or(-1); }
    void setFocusedActionIndexInt(int index);

    [[nodiscard]] std::optional<QUuid> copyFeedbackItemId() const { return m_copyFeedbackItemId; }
    void setCopyFeedbackItemId(const std::optional<QUuid> &id);
    [[nodiscard]] QString copyFeedbackItemIdString() const;
    void setCopyFeedbackItemIdString(const QString &id);

    // One more page, never past `totalCount` matches; never fewer than one
    // page and never fewer than already loaded.
    Q_INVOKABLE void loadMore(int totalCount);

    // The decoded icon of the application, cached by bundle identifier for
    // the life of the view model; none when it has no icon data or the data
    // is no image (nothing is cached then).
    [[nodiscard]] std::optional<QImage> appIcon(const SourceAppInfoEntity &appInfo);
    [[nodiscard]] const QHash<QString, QImage> &appIconCache() const { return m_appIconCache; }

    // Item operations (copy back, bookmark, delete, open, reveal, clear a
    // filter's history); they live in ClipboardViewModelOperations.cpp.
    // Each has a C++ form over the given entries, context and pasteboard,
    // and a QML form taking an entry id string that works on the history
    // service's main context, the history as the windows list it and the
    // pasteboard the monitor polls.

    // Copies the first entry of `items` with that id back to `pasteboard`
    // in its type's flavours and records the new change count in the
    // monitor, so the monitor never captures the application's own copy.
    // Returns whether it copied, or for an image with a full-size file,
    // whether it started to: that file is read and checked on a worker and
    // written on its return, unless another copy came first. An id not in
    // `items`, or an entry with nothing to write, leaves the clipboard as it
    // was.
    bool copyItem(
        const QUuid &id, const QList<ClipboardItemEntity *> &items, Pasteboard &pasteboard);
    Q_INVOKABLE bool copyItem(const QString &id);
    // Shows the copy confirmation on the entry for one second (unless
    // another entry takes it over meanwhile).
    void flashCopyFeedback(const QUuid &id);
    Q_INVOKABLE void flashCopyFeedback(const QString &id);
    static constexpr int copyFeedbackDurationMs = 1000;

    // Switches the entry's bookmark within the bookmark limit and saves; a
    // save that fails is undone and reported.
    BookmarkToggleOutcome toggleBookmark(const QUuid &id, ModelContext &context);
    Q_INVOKABLE BookmarkToggleOutcome toggleBookmark(const QString &id);
    // Removes every bookmark and saves. None, or the alert message when the
    // save failed (the bookmarks then stay as they were).
    std::optional<QString> clearAllBookmarks(ModelContext &context);
    Q_INVOKABLE QString clearAllBookmarks();
    // Deletes the entry and its image file. None, or the alert message when
    // the deletion could not be saved.
    std::optional<QString> deleteItem(const QUuid &id, ModelContext &context);
    Q_INVOKABLE QString deleteItem(const QString &id);
    // Opens a link entry's address in the default browser (http and https
    // only); anything else is left alone. False only when the desktop
    // refused the address (no application to open it).
    bool openLink(const ClipboardItemEntity &item);
    Q_INVOKABLE void openLink(const QString &id);
    // Shows the files of a file entry selected in the file manager (the
    // folder that holds them all when no file manager answers); any other
    // entry is left alone. For every file entry `shown` is called later
    // (while `context` lives) with whether the desktop could show them: a
    // file entry that names no file it can show gets false, so the window
    // can say why nothing happened.
    void revealInFinder(const ClipboardItemEntity &item, QObject *context = nullptr,
        std::function<void(bool shown)> shown = {});
    Q_INVOKABLE void revealInFinder(const QString &id);

    // The request to confirm before clearing the filter's history over the
    // history as listed now (QML: by filter id; an invalid request when
    // there is nothing to clear).
    [[nodiscard]] static FilterHistoryClearRequest filterHistoryClearRequest(
        const ClipboardFilter &filter, const QList<ClipboardItemEntity *> &items,
        const QString &appDisplayName = {});
    Q_INVOKABLE FilterHistoryClearRequest filterHistoryClearRequest(
        const QString &filterId, const QString &appDisplayName) const;
    // Deletes the request's entries that are still clearable in `items`.
    // None, or the alert message when the deletion could not be saved (the
    // window's state then stays as it was).
    std::optional<QString> clearFilterHistory(const FilterHistoryClearRequest &request,
        const QList<ClipboardItemEntity *> &items, ModelContext &context);
    Q_INVOKABLE QString clearFilterHistory(const FilterHistoryClearRequest &request);

    // The workspace that opens links and reveals files (by default the
    // system's). It must outlive the view model.
    void setWorkspace(Workspace &workspace) { m_workspace = &workspace; }
    [[nodiscard]] Workspace &workspace() const;

    // An id as QML sees it (no braces), and back ("" or not an id: none).
    [[nodiscard]] static QString idString(const std::optional<QUuid> &id);
    [[nodiscard]] static std::optional<QUuid> idFromString(const QString &text);

Q_SIGNALS:
    void selectedFilterChanged();
    void searchTextChanged();
    void loadedItemCountChanged();
    void selectedItemIdChanged();
    void focusedActionIndexChanged();
    void copyFeedbackItemIdChanged();
    void appIconCacheChanged();

private:
    ClipboardService &m_clipboardService;
    MonitoringService &m_monitoringService;
    ImageStorageService &m_imageStorageService;
    DeleteItemAndAssets m_deleteItemAndAssets;
    DeleteItemsAndAssets m_deleteItemsAndAssets;
    QHash<QString, QImage> m_appIconCache;
    int m_loadedItemCount = defaultPageSize;
    const int m_pageSize = defaultPageSize;
    QString m_searchText;
    std::optional<QUuid> m_selectedItemId;
    std::optional<int> m_focusedActionIndex;
    std::optional<QUuid> m_copyFeedbackItemId;
    ClipboardFilter m_selectedFilter;
    Workspace *m_workspace = nullptr;
};
