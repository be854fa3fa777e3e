#pragma once

#include "ClipboardHistoryIndex.h"
#include "ClipboardViewModel.h"
#include "persistence/ModelHolds.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <optional>

class ClipboardItemEntity;

// The page a history window lists, as a list model for its ListView or
// GridView: the history (the shared ClipboardHistoryIndex) narrowed by the
// view model's filter and search text, without expired entries, cut to the
// view model's loaded count. The rows are the entries of filterSnapshot over
// the live query, in the same order.
//
// The page is computed again only when an input changes (the history, the
// view model's filter, search text or loaded count, the cut-off); changes
// that arrive together are handled once, on the next turn of the event loop
// (flush() does it at once). The model then reports what changed row by row,
// keyed by entry id: a new copy at the top is one inserted row, a deleted
// entry one removed row, a changed entry a dataChanged; it never resets.
// It holds the objects of its rows; an entry that leaves the page may be
// released by the store's context.
class ClipboardPageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        ClipboardViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(ClipboardHistoryIndex *historyIndex READ historyIndex WRITE setHistoryIndex NOTIFY
            historyIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY totalCountChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(bool isSearchPending READ isSearchPending NOTIFY isSearchPendingChanged)
    Q_PROPERTY(QStringList itemIds READ itemIds NOTIFY countChanged)
    // By default the cut-off follows the retention policy and the clock
    // (taken again at every computation and by refresh()). Assigning
    // cutoffDate fixes it (an invalid date: nothing expires).
    Q_PROPERTY(bool followsRetentionPolicy READ followsRetentionPolicy WRITE
            setFollowsRetentionPolicy NOTIFY cutoffChanged)
    Q_PROPERTY(
        QDateTime cutoffDate READ cutoffDateValue WRITE setCutoffDateValue NOTIFY cutoffChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ObjectRole,
        TypeRole,
        TextContentRole,
        TextSubTypeRole,
        TextSubTypeFormatRole,
        LinkURLRole,
        LinkTitleRole,
        LinkDescriptionRole,
        LinkImageURLRole,
        FilePathRole,
        FileURLsRole,
        FileDisplayPathRole,
        FileCountRole,
        FileSizeBytesRole,
        FileModifiedAtRole,
        ImageWidthRole,
        ImageHeightRole,
        OriginalImagePathRole,
        ThumbnailIdRole,
        IsBookmarkedRole,
        TimestampRole,
        SourceAppNameRole,
        SourceAppBundleIdRole,
        SourceAppRole,
    };
    Q_ENUM(Role)

    explicit ClipboardPageModel(QObject *parent = nullptr);
    ~ClipboardPageModel() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] ClipboardViewModel *viewModel() const { return m_viewModel; }
    // Also picks the shared index of the view model's store when no index
    // was given.
    void setViewModel(ClipboardViewModel *viewModel);
    [[nodiscard]] ClipboardHistoryIndex *historyIndex() const { return m_index; }
    void setHistoryIndex(ClipboardHistoryIndex *index);

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    // Every match, before the page was cut.
    [[nodiscard]] int totalCount() const { return m_totalCount; }
    [[nodiscard]] bool hasMore() const { return m_totalCount > count(); }
    // Whether the search text holds a word (searchTokens is not empty).
    [[nodiscard]] bool isSearching() const { return m_isSearching; }
    // Whether the search may still find more: the rest of a long text is
    // still being searched, or the history still being read. Until then a
    // page without rows is not "no results"; the page follows by itself.
    [[nodiscard]] bool isSearchPending() const { return m_isSearchPending; }
    [[nodiscard]] QStringList itemIds() const;

    [[nodiscard]] bool followsRetentionPolicy() const { return m_followsRetentionPolicy; }
    void setFollowsRetentionPolicy(bool follows);
    // The cut-off in use: the last one computed, or the fixed one.
    [[nodiscard]] std::optional<QDateTime> cutoffDate() const { return m_cutoffDate; }
    void setCutoffDate(const std::optional<QDateTime> &cutoff);
    [[nodiscard]] QDateTime cutoffDateValue() const { return m_cutoffDate.value_or(QDateTime()); }
    void setCutoffDateValue(const QDateTime &cutoff);

    // The entries of the page, in order.
    [[nodiscard]] const QList<ClipboardItemEntity *> &items() const { return m_rows; }
    [[nodiscard]] ClipboardItemEntity *itemAt(int row) const { return m_rows.value(row); }
    // The row of the entry with that id (QML form), or -1.
    Q_INVOKABLE int rowOfId(const QString &id) const;
    Q_INVOKABLE QObject *itemForId(const QString &id) const;

    // Computes a pending change now.
    Q_INVOKABLE void flush();
    // Takes the clock again (for the shared 30-second clock of the windows).
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void viewModelChanged();
    void historyIndexChanged();
    void countChanged();
    void totalCountChanged();
    void isSearchingChanged();
    void isSearchPendingChanged();
    void cutoffChanged();
    // After each computation that changed the page.
    void pageChanged();

private:
    void schedule();
    void recompute();
    void applyRows(const QList<ClipboardItemEntity *> &next);
    void onEntryDataChanged(ClipboardItemEntity *item);

    QPointer<ClipboardViewModel> m_viewModel;
    QPointer<ClipboardHistoryIndex> m_index;
    bool m_ownsIndexChoice = false; // the index came from the view model
    QList<QMetaObject::Connection> m_viewModelConnections;
    QList<QMetaObject::Connection> m_indexConnections;
    QList<ClipboardItemEntity *> m_rows;
    ModelHolds m_holds; // the rows' objects stay alive while listed
    QHash<const ClipboardItemEntity *, int> m_rowOf;
    QSet<ClipboardItemEntity *> m_changedItems;
    int m_totalCount = 0;
    bool m_isSearching = false;
    bool m_isSearchPending = false;
    bool m_followsRetentionPolicy = true;
    std::optional<QDateTime> m_cutoffDate;
    ClipboardHistoryIndex::PageCache m_cache;
    QTimer m_timer;
};
