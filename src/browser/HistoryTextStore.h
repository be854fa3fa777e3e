#pragma once

#include "MappedBuffer.h"
#include "SearchableText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <vector>

class ClipboardItemEntity;
class PersistentModel;

// One entry of the history as the index keeps it: what filtering needs and
// where its folded text is.
struct HistoryEntry
{
    // Where the folded text lies in the arena of its width, and its bytes,
    // in one word: an arena may grow past 4 GiB (kMaxArenaBytes), and a text
    // in it is never longer than the held limit (kMaxTextBytes).
    static constexpr int kOffsetBits = 44;
    static constexpr int kLengthBits = 64 - kOffsetBits;
    static constexpr quint64 kMaxArenaBytes = quint64(1) << kOffsetBits;
    static constexpr quint64 kMaxTextBytes = (quint64(1) << kLengthBits) - 1;

    ClipboardItemEntity *object = nullptr; // null until something asks for it
    qint64 key = 0; // the record's key (0: an unsaved insertion)
    qint64 timestamp = 0; // ms since the epoch
    quint64 textOffset : kOffsetBits = 0; // in the arena of its width
    quint64 textLength : kLengthBits = 0; // bytes
    quint32 textIndex = 0; // its place in the arena's starts and owners
    int app = -1; // app slot (HistoryCounts)
    quint8 type = 0;
    // Flags in one byte: an entry stays at 48 bytes.
    bool bookmarked : 1 = false;
    bool wide : 1 = false; // text held as UTF-16 (else UTF-8)
    bool hasText : 1 = false;
    bool longText : 1 = false; // the arena holds only the text's start
    quint32 foldRequest = 0; // the fold on a worker this entry waits for
};
// The index holds one for each entry of the history (100,000 and more).
static_assert(sizeof(HistoryEntry) <= 48);

// A folded text in the form the arenas keep it: UTF-8, or UTF-16 where that
// is smaller (CJK).
struct FoldedText
{
    QByteArray bytes;
    bool wide = false;

    // A folded text as the store keeps it (UTF-8), in this form.
    [[nodiscard]] static FoldedText fromStored(const QByteArray &utf8);
    // Whether the text is smaller as UTF-16 than as it is.
    [[nodiscard]] static bool isSmallerWide(QByteArrayView utf8);
};

// The history's entries by slot, their order (newest first) and their
// folded texts, with nothing of the store or the search: slots made and
// let go, texts put in and dropped, the entries of a record key or an
// object looked up.
//
// The folded texts of one width lie back to back in an arena, each followed
// by a zero separator, so one scan of a word covers the whole history. Texts
// replaced or removed stay as garbage until the arena is compacted. The
// bytes are in a mapped file (MappedBuffer), so the history's texts never
// grow the program's own memory. Of a long text only the start (up to the
// held limit) is in the arena; until the store has the entry, the whole
// folded text is held aside.
//
// A removed entry's slot stays in the order, and out of reuse, until
// settle(): a batch of removals then costs one pass, not one per entry.
//
// One thread at a time; a store can be handed to another thread by moving.
class HistoryTextStore
{
public:
    struct Arena
    {
        Arena() = default;
        explicit Arena(const QString &folder)
            : bytes(folder)
        {
        }
        MappedBuffer bytes;
        std::vector<quint64> starts; // text starts, increasing
        std::vector<int> owners; // the entry of each text, -1 when gone
        qint64 garbage = 0;
    };

    HistoryTextStore() = default; // texts on the heap
    // Texts in files made in `folder`.
    explicit HistoryTextStore(const QString &folder);

    [[nodiscard]] const QString &folder() const { return m_narrow.bytes.folder(); }

    // Entries. A slot's entry stays where it is while the slot is in use.
    [[nodiscard]] HistoryEntry &entry(int slot) { return m_entries[size_t(slot)]; }
    [[nodiscard]] const HistoryEntry &entry(int slot) const { return m_entries[size_t(slot)]; }
    // Slots run from 0 to slotCount() - 1.
    [[nodiscard]] size_t slotCount() const { return m_entries.size(); }
    // The entries listed (removed ones not settled yet excluded).
    [[nodiscard]] int count() const { return int(m_order.size() - m_removedSlots.size()); }
    // A fresh entry, not in the order yet.
    int add();
    // Appends an entry with its folded text (of at most the held limit) and
    // its record's key, for filling a new store; setOrder() places it.
    void append(const HistoryEntry &entry, QByteArrayView folded, bool wide);
    // Removes the entry: its text goes, its key and object are forgotten,
    // and its slot is reused once the order is settled.
    void remove(int slot);
    // A removed entry's slot, waiting in the order to be settled.
    [[nodiscard]] static bool isRemoved(const HistoryEntry &entry)
    {
        return !entry.object && entry.key <= 0;
    }

    // Slots newest first; removed ones among them until settle().
    [[nodiscard]] const QList<int> &order() const { return m_order; }
    void setOrder(const std::vector<int> &order);
    // Drops removed entries from the order in one pass.
    void settle();
    // Places the entry in the order: after newer ones, and after equal times
    // the store keeps before it.
    void insertOrdered(int slot);
    // Moves the entry to its place after its time changed.
    void reorder(int slot);

    // The entry of a record key or an object, or -1.
    [[nodiscard]] int slotOfKey(qint64 key) const { return m_slotOfKey.value(key); }
    [[nodiscard]] int slotOfObject(const PersistentModel *object) const
    {
        return m_slotOf.value(object, -1);
    }
    // Records the entry's key (once an insertion is saved).
    void setKey(int slot, qint64 key);
    // Gives the entry its object.
    void attach(int slot, ClipboardItemEntity *object);
    // The object is gone; its entry stays, with its key.
    void detach(const PersistentModel *object);

    // Texts.
    void setText(int slot, const FoldedText &folded);
    // Sets a folded text as the store keeps it (UTF-8): whole, or its start
    // (the entry marked long) and the whole text held aside. Returns
    // whether it is held.
    bool setFolded(int slot, const QByteArray &utf8);
    // Drops the entry's text (and a whole text held aside). Returns whether
    // the entry had a long text.
    bool dropText(int slot);
    [[nodiscard]] const char *textData(const HistoryEntry &entry) const
    {
        return (entry.wide ? m_wide : m_narrow).bytes.data() + entry.textOffset;
    }
    [[nodiscard]] const Arena &arena(bool wide) const { return wide ? m_wide : m_narrow; }
    // All bytes of both arenas, garbage included.
    [[nodiscard]] size_t arenaBytes() const { return m_narrow.bytes.size() + m_wide.bytes.size(); }

    // The whole folded texts of long entries held aside, by slot.
    [[nodiscard]] const QByteArray *heldText(int slot) const;
    [[nodiscard]] bool hasHeldTexts() const { return !m_heldTexts.isEmpty(); }
    [[nodiscard]] QList<int> heldSlots() const { return m_heldTexts.keys(); }
    void releaseHeldText(int slot) { m_heldTexts.remove(slot); }

    // Takes the texts' pages out of the process's memory (see MappedBuffer).
    void dropResidentPages();
    // Where the texts' pages are mapped, to bring them back in ahead of a
    // search from another thread (see MappedBuffer::Pages).
    [[nodiscard]] std::array<MappedBuffer::Pages, 2> mappedPages() const
    {
        return { m_narrow.bytes.mappedPages(), m_wide.bytes.mappedPages() };
    }

    // Tests: grows an arena by `bytes` that hold no text, never written (an
    // arena past 4 GiB without writing 4 GiB).
    void skipArenaBytesForTesting(bool wide, size_t bytes);

    // Approximate heap bytes held.
    [[nodiscard]] qint64 approximateBytes() const;

    // Of a folded text longer than this (UTF-8 bytes) only the start is in
    // the arena: all the store keeps of it too.
    static constexpr qsizetype kHeldTextBytes = kStoredFoldedTextBytes;
    static_assert(quint64(kHeldTextBytes) + 2 <= HistoryEntry::kMaxTextBytes);

private:
    // Slots by record key: an array indexed by key (keys are handed out in
    // ascending order from 1), stray large keys in a hash.
    class KeySlots
    {
    public:
        [[nodiscard]] int value(qint64 key) const;
        void insert(qint64 key, int slot);
        void remove(qint64 key);
        [[nodiscard]] qint64 approximateBytes() const;

    private:
        static constexpr qint64 kDenseLimit = qint64(1) << 24;
        std::vector<int> m_dense;
        QHash<qint64, int> m_sparse;
    };

    void appendText(int slot, const char *bytes, size_t size, bool wide);
    void compact(Arena &arena, bool wide);
    [[nodiscard]] bool entryBefore(const HistoryEntry &a, const HistoryEntry &b) const;

    std::vector<HistoryEntry> m_entries;
    std::vector<int> m_freeEntries;
    std::vector<int> m_removedSlots;
    QList<int> m_order;
    QHash<const PersistentModel *, int> m_slotOf; // entries with an object
    KeySlots m_slotOfKey; // entries of stored records
    Arena m_narrow;
    Arena m_wide;
    QHash<int, QByteArray> m_heldTexts;
};
