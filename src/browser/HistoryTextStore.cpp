/*
 * Keeps the history's entries in numbered slots and packs their folded texts end to end into two
 * arenas, one of UTF-8 and one of UTF-16. A slot comes from append while the history is loaded or
 * from add later; its text goes through appendText, and its place in the list comes from setOrder
 * or insertOrdered. A slot's number stays the same while its entry lives, whereas text offsets
 * move when an arena is compacted. Removal only marks: the text becomes garbage in its arena, and
 * the slot waits for settle before add can hand it out again.
 */
#include "HistoryTextStore.h"

#include "ClipboardItemEntity.h"
#include "persistence/ModelContext.h"
#include "persistence/PersistentModel.h"

#include <QString>
#include <algorithm>

namespace {

// The number of UTF-16 code units of valid UTF-8 text.
qsizetype utf16Length(QByteArrayView utf8)
{
    // Continuation bytes (10xxxxxx) add nothing, so each character counts once, by its lead byte:
    // "é" is two bytes and one unit, a common CJK character three bytes and one unit, an emoji
    // four bytes and two units.
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = quint8(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1; // a lead byte; four-byte sequences need a surrogate pair
    }
    return units;
}

} // namespace

bool FoldedText::isSmallerWide(QByteArrayView utf8)
{
    // A UTF-16 unit takes two bytes, so three-byte characters gain from it (3 > 2) and ASCII does
    // not (1 < 2). A tie, as with Cyrillic at two bytes a letter, stays UTF-8.
    return utf8.size() > utf16Length(utf8) * 2;
}

FoldedText FoldedText::fromStored(const QByteArray &utf8)
{
    FoldedText result;
    // Whichever form is smaller: UTF-8 for Latin text, UTF-16 for CJK.
    result.wide = isSmallerWide(utf8);
    if (result.wide) {
        const QString text = QString::fromUtf8(utf8);
        result.bytes = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    } else {
        result.bytes = utf8; // shared, not copied
    }
    return result;
}

HistoryTextStore::HistoryTextStore(const QString &folder)
    : m_narrow(folder)
    , m_wide(folder)
{
}

// The slot starts with a blank entry, outside the order; insertOrdered needs its timestamp set
// first.
int HistoryTextStore::add()
{
    int slot;
    if (!m_freeEntries.empty()) {
        slot = m_freeEntries.back();
        m_freeEntries.pop_back();
        m_entries[size_t(slot)] = HistoryEntry {};
    } else {
        slot = int(m_entries.size());
        m_entries.emplace_back();
    }
    return slot;
}

// Takes no freed slot, so in a new store the i-th call fills slot i. The order is left alone:
// setOrder must follow for the entries to be listed.
void HistoryTextStore::append(const HistoryEntry &entry, QByteArrayView folded, bool wide)
{
    const int slot = int(m_entries.size());
    m_entries.push_back(entry);
    HistoryEntry &added = m_entries.back();
    // Whatever the caller's entry says, only appendText decides whether there is text, as it may
    // refuse it.
    added.hasText = false;
    appendText(slot, folded.data(), size_t(folded.size()), wide);
    if (added.key > 0)
        m_slotOfKey.insert(added.key, slot);
}

void HistoryTextStore::remove(int slot)
{
    HistoryEntry &entry = m_entries[size_t(slot)];
    dropText(slot);
    if (entry.object)
        m_slotOf.remove(entry.object);
    // The key may have been given to another slot by setKey since; that slot's mapping must
    // survive.
    if (entry.key > 0 && m_slotOfKey.value(entry.key) == slot)
        m_slotOfKey.remove(entry.key);
    entry = HistoryEntry {};
    // The slot stays in the order until the order is settled; it is reused
    // only then.
    m_removedSlots.push_back(slot);
}

void HistoryTextStore::setOrder(const std::vector<int> &order)
{
    m_order = QList<int>();
    m_order.reserve(qsizetype(order.size()));
    for (int slot : order)
        m_order.append(slot);
}

void HistoryTextStore::settle()
{
    if (m_removedSlots.empty())
        return;
    // The slots leave the order before they become free. Otherwise a reused slot would still be
    // listed at its old place as well as at its new one.
    m_order.removeIf([this](int slot) { return isRemoved(m_entries[size_t(slot)]); });
    m_freeEntries.insert(m_freeEntries.end(), m_removedSlots.begin(), m_removedSlots.end());
    m_removedSlots.clear();
}

bool HistoryTextStore::entryBefore(const HistoryEntry &a, const HistoryEntry &b) const
{
    if (a.timestamp != b.timestamp)
        return a.timestamp > b.timestamp;
    const auto orderKey = [](const HistoryEntry &entry) {
        return entry.object ? ModelContext::storeOrder(entry.object) : entry.key;
    };
    return orderKey(a) < orderKey(b);
}

void HistoryTextStore::insertOrdered(int slot)
{
    // Removed entries are blank by now, so left in the order they would break the sorting that the
    // binary search below relies on.
    settle();
    const HistoryEntry &entry = m_entries[size_t(slot)];
    // The value searched for is the slot itself, hence the unused first parameter. An entry equal
    // to others goes after them.
    const auto it = std::upper_bound(m_order.begin(), m_order.end(), slot,
        [this, &entry](int, int b) { return entryBefore(entry, m_entries[size_t(b)]); });
    m_order.insert(it, slot);
}

void HistoryTextStore::reorder(int slot)
{
    settle();
    // Taken out before the search: with a changed timestamp the slot would stand out of order and
    // could mislead it.
    m_order.removeOne(slot);
    insertOrdered(slot);
}

void HistoryTextStore::setKey(int slot, qint64 key)
{
    m_entries[size_t(slot)].key = key;
    m_slotOfKey.insert(key, slot);
}

void HistoryTextStore::attach(int slot, ClipboardItemEntity *object)
{
    HistoryEntry &entry = m_entries[size_t(slot)];
    if (entry.object == object)
        return;
    if (entry.object)
        m_slotOf.remove(entry.object);
    entry.object = object;
    m_slotOf.insert(object, slot);
}

void HistoryTextStore::detach(const PersistentModel *object)
{
    const auto found = m_slotOf.constFind(object);
    if (found == m_slotOf.cend())
        return;
    const int slot = *found;
    HistoryEntry &entry = m_entries[size_t(slot)];
    // The entry may have been attached to another object meanwhile; then only the old object's
    // mapping goes.
    if (entry.object == object) {
        entry.object = nullptr;
        // An entry added during the run had no key when it was listed; it is
        // saved by now (only stored, unchanged objects are released), and its
        // key is what finds it again.
        if (entry.key <= 0) {
            const qint64 key = object->persistentModelID().primaryKey;
            if (key > 0)
                setKey(slot, key);
        }
    }
    m_slotOf.erase(found);
}

// Expects the slot to have no text: an earlier one must go through dropText first, or its bytes
// would still be owned by the slot and not counted as garbage.
void HistoryTextStore::appendText(int slot, const char *bytes, size_t size, bool wide)
{
    HistoryEntry &entry = m_entries[size_t(slot)];
    entry.wide = wide;
    Arena &arena = wide ? m_wide : m_narrow;
    const size_t separatorBytes = wide ? 2 : 1;
    // What the entry's fields cannot hold is not kept: a text that ran over
    // them would be read at the wrong place, and found by the wrong words.
    if (size > HistoryEntry::kMaxTextBytes
        || arena.bytes.size() + size + separatorBytes > HistoryEntry::kMaxArenaBytes) {
        qWarning("HistoryTextStore: a folded text of %zu bytes is left out of the search: its "
                 "texts are at most %llu bytes each and %llu bytes in all",
            size, static_cast<unsigned long long>(HistoryEntry::kMaxTextBytes),
            static_cast<unsigned long long>(HistoryEntry::kMaxArenaBytes));
        entry.hasText = false;
        entry.textLength = 0;
        return;
    }
    entry.textOffset = arena.bytes.size();
    entry.textLength = size;
    entry.hasText = true;
    // The index is shared by starts and owners. As texts are only added at the end, starts stays
    // ascending, so the text around a given byte offset can be found by binary search.
    entry.textIndex = quint32(arena.starts.size());
    arena.starts.push_back(entry.textOffset);
    arena.owners.push_back(slot);
    arena.bytes.append(bytes, size);
    // The zero bytes between texts keep the end of one and the start of the next from reading as
    // one word; a wide text needs a whole zero unit. They are not part of textLength.
    static const char separator[2] = { 0, 0 };
    arena.bytes.append(separator, separatorBytes);
}

void HistoryTextStore::setText(int slot, const FoldedText &folded)
{
    appendText(slot, folded.bytes.constData(), size_t(folded.bytes.size()), folded.wide);
}

// Returns true when the text was longer than the arena's share, in which case the whole of it is
// also kept in m_heldTexts.
bool HistoryTextStore::setFolded(int slot, const QByteArray &utf8)
{
    const qsizetype held = utf8PrefixLength(utf8, kHeldTextBytes);
    setText(slot, FoldedText::fromStored(utf8.first(held)));
    m_entries[size_t(slot)].longText = mayBeCutFoldedText(utf8.size());
    if (held == utf8.size())
        return false;
    m_heldTexts.insert(slot, utf8); // shared with whoever made it, not copied
    return true;
}

// Returns whether the text was a long one, read before the flag is cleared.
bool HistoryTextStore::dropText(int slot)
{
    HistoryEntry &entry = m_entries[size_t(slot)];
    const bool wasLong = entry.longText;
    if (entry.longText) {
        m_heldTexts.remove(slot);
        entry.longText = false;
    }
    if (!entry.hasText)
        return wasLong;
    Arena &arena = entry.wide ? m_wide : m_narrow;
    // The bytes stay where they are; the owner of -1 is what tells that they are dead.
    arena.owners[entry.textIndex] = -1;
    arena.garbage += entry.textLength + (entry.wide ? 2 : 1);
    entry.hasText = false;
    entry.textLength = 0;
    // Compacting copies every live text, so it waits until more than half the arena is garbage:
    // with 3,000,000 bytes, 1,400,000 of garbage are left and 1,600,000 are cleared. Below the
    // fixed minimum it is not worth the copy.
    if (arena.garbage > 1'000'000 && arena.garbage * 2 > qint64(arena.bytes.size()))
        compact(arena, entry.wide);
    return wasLong;
}

// Moves the live texts, in their order, to a new arena and corrects their entries. With narrow
// texts of 4, 6 and 2 bytes at offsets 0, 5 and 12, dropping the second moves the third to offset
// 5 and index 1. Offsets, indexes and pointers into the arena taken before a dropText may
// therefore be stale after it.
void HistoryTextStore::compact(Arena &arena, bool wide)
{
    Arena fresh(arena.bytes.folder());
    fresh.bytes.reserve(arena.bytes.size() - size_t(arena.garbage));
    const size_t separator = wide ? 2 : 1;
    for (size_t i = 0; i < arena.owners.size(); ++i) {
        const int slot = arena.owners[i];
        if (slot < 0)
            continue;
        HistoryEntry &entry = m_entries[size_t(slot)];
        const quint64 offset = fresh.bytes.size();
        // Reads from the old offset, so the entry is corrected only after the copy; the separator
        // is copied along.
        fresh.bytes.append(arena.bytes.data() + entry.textOffset, entry.textLength + separator);
        entry.textOffset = offset;
        entry.textIndex = quint32(fresh.starts.size());
        fresh.starts.push_back(offset);
        fresh.owners.push_back(slot);
    }
    arena = std::move(fresh);
}

// The pointer leads into m_heldTexts and must not be kept across a change of the texts. Null means
// that no full text is held for the slot.
const QByteArray *HistoryTextStore::heldText(int slot) const
{
    const auto held = m_heldTexts.constFind(slot);
    return held == m_heldTexts.cend() ? nullptr : &*held;
}

void HistoryTextStore::dropResidentPages()
{
    m_narrow.bytes.dropResidentPages();
    m_wide.bytes.dropResidentPages();
}

void HistoryTextStore::skipArenaBytesForTesting(bool wide, size_t bytes)
{
    (wide ? m_wide : m_narrow).bytes.skipForTesting(bytes);
}

qint64 HistoryTextStore::approximateBytes() const
{
    qint64 bytes = qint64(m_entries.capacity() * sizeof(HistoryEntry));
    for (const Arena *arena : { &m_narrow, &m_wide })
        bytes += qint64(arena->bytes.heapBytes() + arena->starts.capacity() * sizeof(quint64)
            + arena->owners.capacity() * sizeof(int));
    bytes += m_slotOf.capacity() * qint64(sizeof(void *) + sizeof(int) + 8);
    bytes += m_slotOfKey.approximateBytes();
    bytes += m_order.capacity() * qint64(sizeof(int));
    // Counted in full, though the bytes may be shared with another holder.
    for (const QByteArray &held : m_heldTexts)
        bytes += held.size();
    return bytes;
}

// Small positive keys index a plain array, in which -1 marks a gap; the others are looked up in a
// hash, so that one huge key cannot blow up the array. Returns -1 for an unknown key.
int HistoryTextStore::KeySlots::value(qint64 key) const
{
    if (key > 0 && key < kDenseLimit)
        return size_t(key) < m_dense.size() ? m_dense[size_t(key)] : -1;
    return m_sparse.value(key, -1);
}

void HistoryTextStore::KeySlots::insert(qint64 key, int slot)
{
    if (key > 0 && key < kDenseLimit) {
        // Grows by an eighth and 64 more, so that rising keys do not resize it each time: at size
        // 64, key 64 makes it 136. A key further ahead gets just the room it needs.
        if (size_t(key) >= m_dense.size())
            m_dense.resize(std::max(size_t(key) + 1, m_dense.size() + m_dense.size() / 8 + 64), -1);
        m_dense[size_t(key)] = slot;
    } else {
        m_sparse.insert(key, slot);
    }
}

void HistoryTextStore::KeySlots::remove(qint64 key)
{
    if (key > 0 && key < kDenseLimit) {
        if (size_t(key) < m_dense.size())
            m_dense[size_t(key)] = -1;
    } else {
        m_sparse.remove(key);
    }
}

qint64 HistoryTextStore::KeySlots::approximateBytes() const
{
    return qint64(m_dense.capacity() * sizeof(int))
        + m_sparse.capacity() * qint64(sizeof(qint64) + sizeof(int) + 8);
}
