/*
 * Decides which clipboard entries are listed, by a filter, an optional cutoff date and a search
 * text. A filter converts to an id string and back, and is compared and hashed by its kind and the
 * value that kind uses. For a search, the query is split into folded tokens and each entry's text
 * is folded the same way, so that a plain substring test suffices. filterSnapshot applies these
 * tests in turn and gathers one page together with the total.
 */
#include "ClipboardFilter.h"

#include "ClipboardFilterFolding.h"
#include "Localization.h"
#include "SourceAppInfoEntity.h"

namespace {

bool hasSourceApp(const ClipboardItemEntity &item, const QString &bundleId)
{
    // An entry without a source app matches no bundle id, not even an empty one.
    const SourceAppInfoEntity *app = item.sourceAppInfo();
    return app && app->bundleIdentifier() == bundleId;
}

SearchableFields searchableFields(const ClipboardItemEntity &item)
{
    return SearchableFields { item.textContent(), item.linkURL(), item.linkTitle(),
        item.linkDescription(), item.filePath(), item.fileURLs() };
}

QString joinedSearchableText(const ClipboardItemEntity &item, bool withAppName)
{
    // Stays unset both when the name is not wanted and when the entry has no source app.
    std::optional<QString> appName;
    if (withAppName) {
        if (const SourceAppInfoEntity *app = item.sourceAppInfo())
            appName = app->appName();
    }
    return searchableText(searchableFields(item), appName);
}

} // namespace

std::optional<ClipboardFilter> ClipboardFilter::fromId(const QString &id)
{
    if (id == QLatin1String("all"))
        return allItems();
    if (id == QLatin1String("bookmarked"))
        return bookmarked();
    if (id.startsWith(QLatin1String("type-"))) {
        // The prefix has five characters, so "type-link" leaves "link". A rest that names no item
        // type gives no filter rather than a default one.
        if (const auto type = ClipboardItemEntity::itemTypeFromRawValue(id.mid(5)))
            return ClipboardFilter::type(*type);
        return std::nullopt;
    }
    // Whatever follows the prefix becomes the bundle id, even nothing at all.
    if (id.startsWith(QLatin1String("app-")))
        return app(id.mid(4));
    return std::nullopt;
}

QString ClipboardFilter::itemTypeRawValue() const
{
    return m_kind == Kind::type ? ClipboardItemEntity::rawValue(m_itemType) : QString();
}

// The counterpart of fromId: a prefix changed here has to change there too, along with the length
// it cuts off.
QString ClipboardFilter::id() const
{
    switch (m_kind) {
    case Kind::allItems:
        return QStringLiteral("all");
    case Kind::bookmarked:
        return QStringLiteral("bookmarked");
    case Kind::type:
        return QStringLiteral("type-") + ClipboardItemEntity::rawValue(m_itemType);
    case Kind::app:
        return QStringLiteral("app-") + m_bundleId;
    }
    return {};
}

bool ClipboardFilter::matches(const ClipboardItemEntity &item) const
{
    switch (m_kind) {
    case Kind::allItems:
        return true;
    case Kind::bookmarked:
        return item.isBookmarked();
    case Kind::type:
        return item.itemType() == m_itemType;
    case Kind::app:
        return hasSourceApp(item, m_bundleId);
    }
    return false;
}

QList<ClipboardItemEntity *> ClipboardFilter::clearableItems(
    const QList<ClipboardItemEntity *> &items) const
{
    QList<ClipboardItemEntity *> result;
    // These two kinds yield nothing to clear, even where entries match them.
    if (m_kind == Kind::allItems || m_kind == Kind::bookmarked)
        return result;
    for (ClipboardItemEntity *item : items) {
        // Bookmarked entries are left out even when they match, so clearing a type or an app keeps
        // them.
        if (item && !item->isBookmarked() && matches(*item))
            result.append(item);
    }
    return result;
}

bool operator==(const ClipboardFilter &a, const ClipboardFilter &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    // Only the value the kind uses is compared. hashValue must mix in the same values, or equal
    // filters could hash differently.
    switch (a.m_kind) {
    case ClipboardFilter::Kind::type:
        return a.m_itemType == b.m_itemType;
    case ClipboardFilter::Kind::app:
        return a.m_bundleId == b.m_bundleId;
    default:
        return true;
    }
}

size_t ClipboardFilter::hashValue(size_t seed) const
{
    switch (m_kind) {
    case Kind::type:
        return qHashMulti(seed, int(m_kind), ClipboardItemEntity::rawValue(m_itemType));
    case Kind::app:
        return qHashMulti(seed, int(m_kind), m_bundleId);
    default:
        return qHashMulti(seed, int(m_kind));
    }
}

QStringList searchTokens(const QString &query)
{
    QStringList tokens;
    const auto *data = reinterpret_cast<const char16_t *>(query.utf16());
    const qsizetype size = query.size();
    qsizetype start = 0;
    // Ends the token that began at start; an empty stretch adds none. For "a  b" with two spaces,
    // the calls see "a", then nothing, then "b".
    auto flush = [&](qsizetype end) {
        if (end > start) {
            QString folded = foldedForSearch(QStringView(data + start, end - start));
            // Folding can leave nothing of a token. Dropping it lets a query made only of such
            // tokens count as no search.
            if (!folded.isEmpty())
                tokens.append(std::move(folded));
        }
    };
    qsizetype i = 0;
    while (i < size) {
        char32_t c = data[i];
        qsizetype width = 1;
        // A surrogate pair is joined so that the whitespace test sees the whole character; a lone
        // surrogate is tested as it is, with width 1.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1])) {
            c = QChar::surrogateToUcs4(data[i], data[i + 1]);
            width = 2;
        }
        if (isSearchWhitespace(c)) {
            flush(i);
            start = i + width;
        }
        i += width;
    }
    // The last token has no whitespace after it to end it.
    flush(size);
    return tokens;
}

// Both sides must already be folded. Tokens may occur in any order and overlap: "ab" and "bc" are
// both found in "abc". An empty list matches every text.
bool containsAllTokens(const QString &foldedText, const QStringList &tokens)
{
    for (const QString &token : tokens) {
        if (!foldedText.contains(token))
            return false;
    }
    return true;
}

QString searchableText(const ClipboardItemEntity &item)
{
    return joinedSearchableText(item, true);
}

QString searchableOwnText(const ClipboardItemEntity &item)
{
    return joinedSearchableText(item, false);
}

ClipboardFilterSnapshot filterSnapshot(const QList<ClipboardItemEntity *> &items,
    const ClipboardFilter &filter, int limit, const QString &searchText,
    const std::optional<QDateTime> &cutoffDate)
{
    const QStringList tokens = searchTokens(searchText);
    // A negative limit counts as 0, which gives an empty page but still the full total.
    const int pageLimit = qMax(0, limit);
    ClipboardFilterSnapshot snapshot;
    for (ClipboardItemEntity *item : items) {
        if (!item)
            continue;
        // Bookmarked entries are exempt from the cutoff, and an entry dated exactly at it stays.
        if (cutoffDate && !item->isBookmarked() && item->timestamp() < *cutoffDate)
            continue;
        if (!filter.matches(*item))
            continue;
        // Comes last so that text is joined and folded only for entries that passed the other
        // tests, and not at all without tokens.
        if (!tokens.isEmpty() && !containsAllTokens(foldedForSearch(searchableText(*item)), tokens))
            continue;
        // Counting goes on past the page: 5 matches with a limit of 2 add 5 to the total but only
        // the first 2 to the items, in the order of the input.
        ++snapshot.totalCount;
        if (snapshot.items.size() < pageLimit)
            snapshot.items.append(item);
    }
    return snapshot;
}

// An app filter is stale once no entry comes from its app, so an empty list makes it stale as
// well. Filters of the other kinds do not depend on the entries and are not stale.
bool isAppFilterStale(const ClipboardFilter &filter, const QList<ClipboardItemEntity *> &items)
{
    if (filter.kind() != ClipboardFilter::Kind::app)
        return false;
    for (const ClipboardItemEntity *item : items) {
        if (item && hasSourceApp(*item, filter.bundleId()))
            return false;
    }
    return true;
}

QString itemTypeDisplayName(ClipboardItemEntity::ItemType type)
{
    switch (type) {
    case ClipboardItemEntity::ItemType::text:
        return localizedText(QStringLiteral("clipboard_item_type_text"));
    case ClipboardItemEntity::ItemType::link:
        return localizedText(QStringLiteral("clipboard_item_type_link"));
    case ClipboardItemEntity::ItemType::file:
        return localizedText(QStringLiteral("clipboard_item_type_file"));
    case ClipboardItemEntity::ItemType::image:
        return localizedText(QStringLiteral("clipboard_item_type_image"));
    }
    return {};
}

QString itemTypeLabel(ClipboardItemEntity::ItemType type,
    const std::optional<TextSubType> &textSubType, bool showTextSubType)
{
    const QString name = itemTypeDisplayName(type);
    // The subtype is added only for a text entry that has one, and only on request; otherwise the
    // type name stands alone.
    if (type != ClipboardItemEntity::ItemType::text || !showTextSubType || !textSubType)
        return name;
    // Any subtype other than formatted is labelled as plain.
    const QString subType = localizedText(*textSubType == TextSubType::formatted
            ? QStringLiteral("text_subtype_formatted")
            : QStringLiteral("text_subtype_plain"));
    return name + QStringLiteral(" \u00B7 ") + subType;
}
