#pragma once

#include "ClipboardFilter.h"
#include "HistoryCounts.h"
#include "HistorySearcher.h"
#include "HistorySnapshotReader.h"
#include "HistoryTextStore.h"
#include "persistence/Predicate.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class PersistentModel;
class SqliteDatabase;
class SourceAppInfoEntity;

// The history as the history windows filter it, kept in memory once per
// model context and shared by every window. It follows the context's changes
// (insertions, deletions, field writes, rollbacks) exactly as a live query of
// every entry, newest first, would (the order the windows show), and keeps
// for each entry what filtering needs: record key, type, bookmark,
// timestamp, source application and its searchable text, folded: the text
// the store saves with the entry (the context's derived column), taken from
// the context when the entry arrives or one of its text fields changes. A
// keystroke therefore folds only the query. A long text not yet folded is
// folded on a worker thread (and handed to the context for its save): its
// entry is listed and counted at once, and found by a search from the
// moment its folded text is back (changed() is emitted then).
//
// A very long folded text is not held whole: the index keeps its first
// kHeldTextBytes (all the store keeps of it too) and looks for a word it does
// not find there in the entry's stored text, read and folded a piece at a
// time. Until the store has the entry (a capture not yet saved) the whole
// folded text is kept, and released once it is saved.
//
// The folded texts the index keeps are in a mapped file beside the store
// (MappedBuffer), not on the heap: a search reads them at memory speed
// while the kernel caches them, and the history's size does not show in the
// program's own memory.
//
// It is filled from the store's records directly, without making an object
// of any entry and without folding any text: a large history is read on a
// worker thread over a connection of its own, and changes made meanwhile are
// applied once it is back (isReady(), then ready() and changed()), their
// objects held until then. Until then a page is the
// newest entries of the filter from one store query (a search finds nothing
// yet) and the counts are 0. Objects are made only for the entries a page
// lists (and for all of them by items()). They are transient: whoever
// lists them past the current turn holds them (ClipboardPageModel does), and
// the index forgets an object its context releases.
//
// It also keeps the counts the sidebars show (HistoryCounts), updated per
// change: entries per type, per application and bookmarked, and what
// clearing a type's or an application's history would delete.
//
// page() gives the same result as filterSnapshot over the live query's
// entries. Main thread only.
class ClipboardHistoryIndex : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The history index belongs to the store's context.")
    Q_PROPERTY(int count READ count NOTIFY countsChanged)
    Q_PROPERTY(int bookmarkedCount READ bookmarkedCount NOTIFY countsChanged)
    Q_PROPERTY(QVariantList filterableApps READ filterableAppsVariant NOTIFY filterableAppsChanged)

public:
    using ItemType = ClipboardItemEntity::ItemType;

    // The shared index of `context`, made on first use and released with the
    // context.
    [[nodiscard]] static ClipboardHistoryIndex &forContext(ModelContext &context);

    explicit ClipboardHistoryIndex(ModelContext &context, QObject *parent = nullptr);
    ~ClipboardHistoryIndex() override;

    // Every entry, newest first (the live query's order). The objects are
    // transient: valid until control returns to the event loop, unless the
    // caller holds them. Costly for a long history; counts have their own
    // calls below.
    [[nodiscard]] QList<ClipboardItemEntity *> items() const;
    [[nodiscard]] int count() const { return m_texts.count(); }
    // Changes with every change of the entries; a page computed at one
    // generation stays valid until it moves on.
    [[nodiscard]] quint64 generation() const { return m_generation; }

    // Counts over all entries (expiry plays no part, as in clearing).
    [[nodiscard]] int bookmarkedCount() const { return m_counts.bookmarkedCount(); }
    [[nodiscard]] int itemCount(ItemType type) const { return m_counts.itemCount(type); }
    [[nodiscard]] int appItemCount(const QString &bundleId) const
    {
        return m_counts.appItemCount(bundleId);
    }
    // The number of entries matching the filter (all, bookmarked, a type, an
    // application).
    [[nodiscard]] int filterItemCount(const ClipboardFilter &filter) const;
    // The size of filter.clearableItems(items()).
    [[nodiscard]] int clearableCount(const ClipboardFilter &filter) const
    {
        return m_counts.clearableCount(filter);
    }
    Q_INVOKABLE int filterItemCountForId(const QString &filterId) const;
    Q_INVOKABLE int clearableCountForId(const QString &filterId) const;

    // The source applications of the entries, each once, sorted by name
    // (NFC, by code point, case-sensitive; no name first).
    [[nodiscard]] QList<SourceAppInfoEntity *> filterableApps() const
    {
        return m_counts.filterableApps();
    }
    [[nodiscard]] QVariantList filterableAppsVariant() const;

    // What a page request remembers, so that the next keystroke that only
    // narrows the query searches only the previous matches, and loading more
    // or a new cut-off needs no search at all. With deferLongTexts, an entry
    // whose long text is still searched counts as not found until the
    // answer is back (Page::pending); changed() follows. A search before
    // the history is read is pending too.
    using PageCache = HistorySearcher::PageCache;
    struct Page
    {
        QList<ClipboardItemEntity *> items;
        int totalCount = 0;
        bool searching = false; // the search text holds a word
        // Entries may be missing from a search until a change follows: long
        // texts are still being searched (see PageCache), or the history
        // is still being read.
        bool pending = false;
    };
    // The page for the filter, the search and the cut-off (the result of
    // filterSnapshot over items()). `cache` may be null.
    [[nodiscard]] Page page(const ClipboardFilter &filter, int limit, const QString &searchText,
        const std::optional<QDateTime> &cutoffDate, PageCache *cache = nullptr) const;

    // Whether texts are being folded on a worker thread (their entries are
    // not found by a search yet).
    [[nodiscard]] bool isFolding() const { return m_pendingFolds > 0; }
    // Whether the entries were read from the store (see above).
    [[nodiscard]] bool isReady() const { return m_ready; }

    // Histories of up to this many entries are read at once, on the calling
    // thread (a few milliseconds); larger ones on a worker. Tests lower it.
    static void setBackgroundReadThresholdForTesting(int entries);
    // Tests: called on the worker once it has read the store, before the
    // snapshot goes back (a test holds it there to make changes meanwhile).
    static void setSnapshotReadHookForTesting(std::function<void()> hook);

    // Approximate heap bytes held by the index (benchmarks).
    [[nodiscard]] qint64 approximateMemoryBytes() const;

    // While one of these lives (a history window is on screen), the texts'
    // pages stay in the process's memory, so no keystroke waits for them to
    // be faulted back in. Making the first one brings them back on a worker
    // thread at once, ahead of the first key; once the last one goes they
    // leave memory after the usual pause. Harmless if it outlives the index.
    class ResidentTexts
    {
    public:
        explicit ResidentTexts(ClipboardHistoryIndex &index);
        ~ResidentTexts();
        ResidentTexts(const ResidentTexts &) = delete;
        ResidentTexts &operator=(const ResidentTexts &) = delete;

    private:
        QPointer<ClipboardHistoryIndex> m_index;
    };
    [[nodiscard]] std::unique_ptr<ResidentTexts> keepTextsResident()
    {
        return std::make_unique<ResidentTexts>(*this);
    }
    [[nodiscard]] bool keepsTextsResident() const { return m_residentHolds > 0; }

    // Of a folded text longer than this (UTF-8 bytes) only the start is kept
    // in memory. Ordinary copies (a few hundred characters, a page of code or
    // a long mail) are far shorter, so searching them never reads the store.
    static constexpr qsizetype kHeldTextBytes = HistoryTextStore::kHeldTextBytes;

Q_SIGNALS:
    // The entries changed (membership, order or a field filtering reads).
    void changed();
    // Fields of a listed entry were written.
    void entryDataChanged(ClipboardItemEntity *item);
    void countsChanged();
    void filterableAppsChanged();
    // The entries were read from the store; changed() follows.
    void ready();

private:
    using Entry = HistoryEntry;

    using Snapshot = HistorySnapshot;
    // Where the texts' files are made: the store's folder.
    [[nodiscard]] QString textFolder() const;
    // A changed object to bring in line once the snapshot is in. The change
    // holds its object until it is applied: a transient object nobody else
    // holds (a capture once saved) is released on a later turn, and would
    // then read as deleted. Only a saved deletion frees a held object, so a
    // null object here is one, and its record key (taken when it was queued,
    // again by the removal's own change) says which entry goes.
    class QueuedChange
    {
    public:
        explicit QueuedChange(PersistentModel *object);
        ~QueuedChange();
        QueuedChange(QueuedChange &&other) noexcept;
        QueuedChange &operator=(QueuedChange &&other) noexcept;
        QueuedChange(const QueuedChange &) = delete;
        QueuedChange &operator=(const QueuedChange &) = delete;

        [[nodiscard]] PersistentModel *object() const { return m_object; }
        [[nodiscard]] qint64 key() const { return m_key; }

    private:
        void letGo();

        QPointer<PersistentModel> m_object;
        qint64 m_key = 0;
        // The context that holds the object for this change; none when the
        // object had no context as it was queued.
        QPointer<ModelContext> m_heldBy;
    };

    void startReading();
    void takeSnapshot(Snapshot &&snapshot);
    // Brings the index in line with the object's current state (listed with
    // its current fields, or not listed); a null object is the saved
    // deletion of the record `key`.
    void reconcile(PersistentModel *object, qint64 key);
    void onObjectInserted(PersistentModel *object);
    void onObjectRemoved(PersistentModel *object);
    void onObjectChanged(PersistentModel *object, int propertyIndex);
    void onObjectReleased(PersistentModel *object);
    [[nodiscard]] bool isListed(const PersistentModel *object) const;
    // The slot of an object's entry, or -1; an entry found by the object's
    // record key gets the object.
    [[nodiscard]] int slotOf(PersistentModel *object) const;
    // Gives the entries of these slots their objects (one store query per
    // batch for those not loaded).
    void resolveObjects(const std::vector<int> &wanted) const;
    // The first page before the snapshot is in: one store query.
    [[nodiscard]] Page pageFromStore(const ClipboardFilter &filter, int limit,
        const QString &searchText, const std::optional<QDateTime> &cutoffDate) const;
    int addEntry(ClipboardItemEntity *item, const FoldedText *foldedText);
    void removeEntry(int slot);
    void count(const Entry &entry, int delta);
    void refreshFields(Entry &entry);
    // Stores the entry's folded text; when not given, folds it here, or on a
    // worker thread when it is long.
    void foldText(int slot, const FoldedText *foldedText);
    // Stores a folded text as the store keeps it (UTF-8): whole, or its start
    // and, unless the store already has it, the whole text aside.
    void storeFolded(int slot, const QByteArray &utf8);
    // Lets go of an entry's whole folded text once the store holds the
    // entry's fields.
    void releaseHeldText(int slot);
    // Whether the store holds the entry as it is here (saved, no unsaved
    // changes, no fold under way).
    [[nodiscard]] bool isSaved(int slot) const;
    void onSaved();
    void requestFold(int slot, const SearchableFields &fields);
    // The entry waits for no fold any more (a fold still on its way is
    // dropped when it is back).
    void forgetFold(int slot);
    void takeFolded(quint32 request, const QVariant &folded);
    void dropText(int slot);
    // Whether the part of a long text past its held start holds the word.
    [[nodiscard]] HistorySearcher::LongTextAnswer longTextContains(
        int slot, const QByteArray &word) const;
    void touch();

    QPointer<ModelContext> m_context;
    QList<SortDescriptor> m_sortBy;
    // Objects are attached to entries as they are asked for, also by
    // const readers.
    mutable HistoryTextStore m_texts;
    // Answers of the searches of long texts past their start on a worker,
    // by record key and word (see PageCache::deferLongTexts); a search
    // still running has its token, which its answer must bring back.
    enum class TailState : qint8 { searching, found, absent };
    struct TailAnswer
    {
        TailState state = TailState::searching;
        quint64 token = 0;
    };
    using TailQuestion = std::pair<qint64, QByteArray>;
    static constexpr int kParallelTailSearches = 2;
    mutable QHash<TailQuestion, TailAnswer> m_tailResults;
    mutable quint64 m_lastTailSearch = 0;
    mutable int m_tailSearches = 0;
    mutable bool m_deferringTails = false;
    bool m_ready = false;
    std::vector<QueuedChange> m_queued; // changes while the snapshot is read
    // Once searching pauses, the texts' pages leave the process's memory
    // (see MappedBuffer::dropResidentPages).
    mutable QTimer m_dropPagesTimer;
    void dropResidentPages();
    // The ResidentTexts that live.
    int m_residentHolds = 0;
    HistoryCounts m_counts;
    quint64 m_generation = 1;
    quint32 m_lastFoldRequest = 0;
    // The entry each fold on a worker is for, by its request.
    QHash<quint32, int> m_foldSlots;
    int m_pendingFolds = 0;
};
