#include "HistorySnapshotReader.h"

#include "ByteSearch.h"
#include "ClipboardItemEntity.h"
#include "persistence/EntityDescription.h"
#include "persistence/SqliteDatabase.h"

#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace {

using ItemType = ClipboardItemEntity::ItemType;

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

bool containsBytes(const char *text, size_t size, const QByteArray &needle)
{
    return findBytes(text, size, needle.constData(), size_t(needle.size())) != nullptr;
}

// Read access to one record's value in pieces, without loading it whole.
class StoredValueReader
{
public:
    StoredValueReader(sqlite3 *db, const QString &table, const QString &column, qint64 key)
    {
        if (db && key > 0)
            sqlite3_blob_open(db, "main", table.toUtf8().constData(), column.toUtf8().constData(),
                sqlite3_int64(key), 0, &m_blob);
    }
    ~StoredValueReader()
    {
        if (m_blob)
            sqlite3_blob_close(m_blob);
    }
    StoredValueReader(const StoredValueReader &) = delete;
    StoredValueReader &operator=(const StoredValueReader &) = delete;

    // -1 when the record is missing or its value is not text (absent).
    [[nodiscard]] qint64 size() const { return m_blob ? sqlite3_blob_bytes(m_blob) : -1; }
    [[nodiscard]] bool read(char *into, int bytes, qint64 offset) const
    {
        return m_blob && sqlite3_blob_read(m_blob, into, bytes, int(offset)) == SQLITE_OK;
    }

private:
    sqlite3_blob *m_blob = nullptr;
};

} // namespace

bool HistorySnapshotReader::needsWorker(SqliteDatabase &database, int threshold)
{
    // A small history is read here at once, so a window shows it whole
    // from its first frame.
    auto counted = database.prepare(QStringLiteral("SELECT count(*) FROM %1")
                                        .arg(quoted(ClipboardItemEntity::staticEntity().name)));
    qint64 count = 0;
    if (counted) {
        auto row = (*counted)->step();
        if (row && *row)
            count = (*counted)->columnInt64(0);
        (*counted)->reset();
    }
    bool inBackground = count > threshold;
    if (!inBackground && count > 0) {
        // Records with text but without a stored folded text are folded
        // as they are read, which for a long text is not work for this
        // thread.
        const EntityDescription &entity = ClipboardItemEntity::staticEntity();
        QStringList withText;
        for (int field : { ClipboardItemEntity::TextContentField, ClipboardItemEntity::LinkURLField,
                 ClipboardItemEntity::LinkTitleField, ClipboardItemEntity::LinkDescriptionField,
                 ClipboardItemEntity::FilePathField, ClipboardItemEntity::FileURLsField })
            withText.append(
                QStringLiteral("typeof(%1) != 'null'").arg(quoted(entity.property(field).name)));
        auto unfolded = database.prepare(
            QStringLiteral("SELECT 1 FROM %1 WHERE typeof(%2) = 'null' AND (%3) LIMIT 1")
                .arg(quoted(entity.name), quoted(ClipboardItemEntity::foldedSearchTextColumn()),
                    withText.join(QStringLiteral(" OR "))));
        if (unfolded) {
            auto row = (*unfolded)->step();
            inBackground = row && *row;
            (*unfolded)->reset();
        }
    }
    return inBackground;
}

HistorySnapshot HistorySnapshotReader::read(SqliteDatabase &database, const QString &textFolder)
{
    HistorySnapshot snapshot { HistoryTextStore(textFolder), {}, {} };
    const EntityDescription &entity = ClipboardItemEntity::staticEntity();
    const int fields[] = { ClipboardItemEntity::TimestampField, ClipboardItemEntity::TypeField,
        ClipboardItemEntity::IsBookmarkedField, ClipboardItemEntity::SourceAppInfoField };
    QStringList columns { QStringLiteral("pk") };
    for (int field : fields)
        columns.append(quoted(entity.property(field).name));
    // Every entry's text as the store keeps it, folded when it was saved.
    const QString foldedColumn = quoted(ClipboardItemEntity::foldedSearchTextColumn());
    columns.append(foldedColumn);
    // The searched fields of a record without it (written by another
    // program, or before it was kept), to fold here; read for no other
    // record (typeof does not read the folded text itself).
    const int searched[]
        = { ClipboardItemEntity::TextContentField, ClipboardItemEntity::LinkURLField,
              ClipboardItemEntity::LinkTitleField, ClipboardItemEntity::LinkDescriptionField,
              ClipboardItemEntity::FilePathField, ClipboardItemEntity::FileURLsField };
    for (int field : searched)
        columns.append(QStringLiteral("CASE WHEN typeof(%1) = 'null' THEN %2 END")
                           .arg(foldedColumn, quoted(entity.property(field).name)));
    // In key order, the table's own: no index is followed.
    auto statement
        = database.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY pk")
                               .arg(columns.join(QLatin1Char(',')), quoted(entity.name)));
    if (!statement) {
        snapshot.error = statement.error().description();
        return snapshot;
    }
    for (;;) {
        auto row = (*statement)->step();
        if (!row) {
            snapshot.error = row.error().description();
            break;
        }
        if (!*row)
            break;
        SqliteStatement &record = **statement;
        HistoryEntry entry;
        entry.key = record.columnInt64(0);
        entry.timestamp = record.columnInt64(1);
        entry.type = quint8(
            ClipboardItemEntity::itemTypeFromRawValue(QString::fromUtf8(record.columnTextView(2)))
                .value_or(ItemType::text));
        entry.bookmarked = record.columnInt64(3) != 0;
        snapshot.appKeys.push_back(record.isNull(4) ? 0 : record.columnInt64(4));
        QByteArrayView folded = record.isNull(5) ? QByteArrayView() : record.columnTextView(5);
        QByteArray foldedHere;
        if (record.isNull(5)) {
            const auto text = [&record](int column) {
                return record.isNull(column) ? std::optional<QString>() : record.columnText(column);
            };
            const SearchableFields searchable { text(6), text(7), text(8), text(9), text(10),
                record.isNull(11) ? std::optional<QByteArray>() : record.columnBlob(11) };
            foldedHere = ClipboardItemEntity::foldedSearchTextOf(searchable).toByteArray();
            folded = foldedHere;
        }
        // The store keeps only the start of a long text (so does a fold
        // here); the rest is folded from the stored text when a search
        // needs it.
        const qsizetype held = utf8PrefixLength(folded, HistoryTextStore::kHeldTextBytes);
        entry.longText = mayBeCutFoldedText(folded.size());
        folded.truncate(held);
        // Latin text goes in as it is read; only the rarer wide text is
        // converted.
        if (FoldedText::isSmallerWide(folded)) {
            const FoldedText text
                = FoldedText::fromStored(QByteArray::fromRawData(folded.data(), folded.size()));
            snapshot.texts.append(entry, text.bytes, true);
        } else {
            snapshot.texts.append(entry, folded, false);
        }
    }
    (*statement)->reset();

    // Newest first; equal times in key order (the store's order).
    std::vector<int> order(snapshot.texts.slotCount());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    const auto before = [&](int a, int b) {
        const HistoryEntry &x = snapshot.texts.entry(a), &y = snapshot.texts.entry(b);
        return x.timestamp != y.timestamp ? x.timestamp > y.timestamp : x.key < y.key;
    };
    // Records are mostly stored in time order: newest first is then the
    // reverse, found by two linear checks.
    if (!std::is_sorted(order.begin(), order.end(), before)) {
        std::reverse(order.begin(), order.end());
        if (!std::is_sorted(order.begin(), order.end(), before))
            std::sort(order.begin(), order.end(), before);
    }
    snapshot.texts.setOrder(order);
    return snapshot;
}

bool HistorySnapshotReader::storedTextContains(
    SqliteDatabase &database, qint64 key, const QByteArray &needle)
{
    if (needle.isEmpty() || key <= 0)
        return false;
    const EntityDescription &entity = ClipboardItemEntity::staticEntity();
    const QString textColumn = entity.property(ClipboardItemEntity::TextContentField).name;
    // The record's other searched fields are short; its text is read and
    // folded a piece at a time.
    QStringList columns { QStringLiteral("typeof(%1)").arg(quoted(textColumn)) };
    for (int field : { ClipboardItemEntity::LinkURLField, ClipboardItemEntity::LinkTitleField,
             ClipboardItemEntity::LinkDescriptionField, ClipboardItemEntity::FilePathField,
             ClipboardItemEntity::FileURLsField })
        columns.append(quoted(entity.property(field).name));
    auto statement
        = database.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
                               .arg(columns.join(QLatin1Char(',')), quoted(entity.name)));
    if (!statement)
        return false;
    (*statement)->bindInt64(1, key);
    auto row = (*statement)->step();
    if (!row || !*row) {
        (*statement)->reset();
        return false;
    }
    SqliteStatement &record = **statement;
    const bool hasText = record.columnText(0) != QLatin1String("null");
    const auto text = [&record](int column) {
        return record.isNull(column) ? std::optional<QString>() : record.columnText(column);
    };
    const SearchableFields others { std::nullopt, text(1), text(2), text(3), text(4),
        record.isNull(5) ? std::optional<QByteArray>() : record.columnBlob(5) };
    (*statement)->reset();
    const QStringList rest = searchableOwnParts(others);

    // Folded bytes are searched as they come, each batch after the last
    // bytes of the one before, so that a word across two is found too.
    const qsizetype overlap = needle.size() - 1;
    QByteArray folded;
    FoldingStream stream;
    bool found = false;
    const auto search = [&] {
        if (folded.size() < needle.size())
            return;
        if (containsBytes(folded.constData(), size_t(folded.size()), needle)) {
            found = true;
            return;
        }
        folded.remove(0, folded.size() - std::min(overlap, folded.size()));
    };
    if (hasText) {
        const StoredValueReader reader(database.handle(), entity.name, textColumn, key);
        const qint64 size = reader.size();
        constexpr qint64 kPiece = 1 << 20;
        QByteArray piece;
        qint64 offset = 0;
        qsizetype carried = 0; // the start of a character the last piece cut
        while (offset < size && !found) {
            const qint64 bytes = std::min(kPiece, size - offset);
            piece.resize(carried + bytes);
            if (!reader.read(piece.data() + carried, int(bytes), offset))
                return false;
            offset += bytes;
            // Up to the last whole character; its rest comes with the next
            // piece.
            qsizetype end = piece.size();
            if (offset < size) {
                qsizetype lead = end - 1;
                while (lead > 0 && end - lead < 4 && (quint8(piece[lead]) & 0xC0) == 0x80)
                    --lead;
                const auto first = quint8(piece[lead]);
                const qsizetype length = first >= 0xF0 ? 4
                    : first >= 0xE0                    ? 3
                    : first >= 0xC0                    ? 2
                                                       : 1;
                if (lead + length > end)
                    end = lead;
            }
            stream.addUtf8(QByteArrayView(piece).first(end), folded);
            carried = piece.size() - end;
            std::memmove(piece.data(), piece.constData() + end, size_t(carried));
            search();
        }
        if (found)
            return true;
        if (!rest.isEmpty())
            stream.add(u" ", folded);
    }
    stream.add(rest.join(QLatin1Char(' ')), folded);
    stream.finish(folded);
    search();
    return found;
}
