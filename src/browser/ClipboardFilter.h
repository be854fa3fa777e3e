#pragma once

#include "ClipboardItemEntity.h"
#include "SearchableText.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

class SourceAppInfoEntity;

// The sidebar's choice of what a history window lists: every entry, the
// bookmarked ones, one entry type, or the entries of one source application.
// A value; QML reads `kind`, `itemType`, `bundleId` and `id`.
class ClipboardFilter
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString itemType READ itemTypeRawValue CONSTANT)
    Q_PROPERTY(QString bundleId READ bundleId CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)

public:
    // Declaration order is the hashing order.
    enum class Kind { allItems, bookmarked, type, app };
    Q_ENUM(Kind)
    using ItemType = ClipboardItemEntity::ItemType;

    ClipboardFilter() = default; // allItems
    [[nodiscard]] static ClipboardFilter allItems() { return {}; }
    [[nodiscard]] static ClipboardFilter bookmarked()
    {
        return ClipboardFilter(Kind::bookmarked, ItemType::text, {});
    }
    [[nodiscard]] static ClipboardFilter type(ItemType type)
    {
        return ClipboardFilter(Kind::type, type, {});
    }
    [[nodiscard]] static ClipboardFilter app(const QString &bundleId)
    {
        return ClipboardFilter(Kind::app, ItemType::text, bundleId);
    }
    // The filter whose `id` is `id`; none for any other text.
    [[nodiscard]] static std::optional<ClipboardFilter> fromId(const QString &id);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The payload of a type filter (text for the other kinds).
    [[nodiscard]] ItemType itemType() const { return m_itemType; }
    // The raw type of a type filter; empty for the other kinds.
    [[nodiscard]] QString itemTypeRawValue() const;
    // The payload of an application filter; empty for the other kinds.
    [[nodiscard]] QString bundleId() const { return m_bundleId; }

    // "all", "bookmarked", "type-<raw type>", "app-<bundle id>".
    [[nodiscard]] QString id() const;

    // Does `item` pass this filter (expiry and search aside)?
    [[nodiscard]] bool matches(const ClipboardItemEntity &item) const;

    // What clearing this filter's history deletes, in input order: never a
    // bookmarked entry; nothing at all for allItems and bookmarked.
    [[nodiscard]] QList<ClipboardItemEntity *> clearableItems(
        const QList<ClipboardItemEntity *> &items) const;

    friend bool operator==(const ClipboardFilter &a, const ClipboardFilter &b);
    friend bool operator!=(const ClipboardFilter &a, const ClipboardFilter &b) { return !(a == b); }
    friend size_t qHash(const ClipboardFilter &filter, size_t seed = 0)
    {
        return filter.hashValue(seed);
    }

private:
    // The case number in declaration order, then the payload.
    [[nodiscard]] size_t hashValue(size_t seed) const;
    ClipboardFilter(Kind kind, ItemType type, QString bundleId)
        : m_kind(kind)
        , m_itemType(type)
        , m_bundleId(std::move(bundleId))
    {
    }

    Kind m_kind = Kind::allItems;
    ItemType m_itemType = ItemType::text;
    QString m_bundleId;
};

Q_DECLARE_METATYPE(ClipboardFilter)

// One page of a history window: the first `limit` matching entries in input
// order, and how many entries matched in all.
struct ClipboardFilterSnapshot
{
    QList<ClipboardItemEntity *> items;
    int totalCount = 0;
};

// The page a history window shows: `items` (newest first, as the live query
// gives them) without the expired entries (not bookmarked and older than
// `cutoffDate`; an entry exactly at the cut-off stays), narrowed by `filter`
// and by the search `searchText`, cut to `limit` (a negative limit counts as
// 0). One linear pass; entries are folded only when there is a search.
[[nodiscard]] ClipboardFilterSnapshot filterSnapshot(const QList<ClipboardItemEntity *> &items,
    const ClipboardFilter &filter, int limit, const QString &searchText,
    const std::optional<QDateTime> &cutoffDate);

// The folded, non-empty words of a query, in query order (duplicates kept).
// None means no search.
[[nodiscard]] QStringList searchTokens(const QString &query);

// Whether `foldedText` (already folded) holds every token.
[[nodiscard]] bool containsAllTokens(const QString &foldedText, const QStringList &tokens);

// All the text of an entry that a search looks at: its content, link fields,
// file path, source application name, then each file's path and last path
// component; the present ones joined with one space.
[[nodiscard]] QString searchableText(const ClipboardItemEntity &item);
// The same without the source application's name (the index folds that once
// per application).
[[nodiscard]] QString searchableOwnText(const ClipboardItemEntity &item);

// True only for an application filter none of whose entries is in `items`.
[[nodiscard]] bool isAppFilterStale(
    const ClipboardFilter &filter, const QList<ClipboardItemEntity *> &items);

// The localized name of an entry type.
[[nodiscard]] QString itemTypeDisplayName(ClipboardItemEntity::ItemType type);
// The type label of an entry's metadata line: the type's name, for text
// followed by " · " and its sub-type when `showTextSubType` is on and the
// sub-type is known.
[[nodiscard]] QString itemTypeLabel(ClipboardItemEntity::ItemType type,
    const std::optional<TextSubType> &textSubType, bool showTextSubType);
