/*
 * Turns an entry's stored values into the texts, symbols and buttons that its row, card and screen
 * reader use. The ItemDisplay functions do the deriving on typed values and keep no state between
 * calls. The ItemDisplayQml methods are a thin layer over them: they turn raw type strings and
 * variants into enums and optionals, call the matching function, and turn a missing result into an
 * empty value QML can bind to. The spoken texts are built from the same previews, labels and ages
 * as the visible ones, so a change to one of those shows up in both.
 */
#include "ItemDisplay.h"

#include "ClipboardFilter.h"
#include "Formatting.h"
#include "ItemClock.h"
#include "LinkDisplay.h"
#include "Localization.h"

#include <QDir>
#include <QQmlEngine>
#include <QTextBoundaryFinder>

namespace ItemDisplay {

using ItemType = ClipboardItemEntity::ItemType;

int characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and returns -1 past the end, so the loop counts one per cluster end.
    // An "e" followed by a combining accent is two code units but one count.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString textPreview(const std::optional<QString> &text)
{
    if (!text)
        return {};
    // Short texts (most copies) need no boundary scan.
    if (text->size() <= previewCharacterLimit)
        return *text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *text);
    qsizetype end = 0;
    for (int i = 0; i < previewCharacterLimit; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return *text; // fewer than 100 characters in more code units
        end = next;
    }
    // Exactly 100 characters may fill more than 100 code units. With 100 emoji of two units each,
    // `end` reaches 200, the whole size, and nothing is cut; with 101 of them the size is 202, so
    // the text is cut at 200 and gets the dots.
    if (end >= text->size())
        return *text;
    return text->left(end) + QStringLiteral("...");
}

QString characterCountText(const QString &preview)
{
    // The dots of a shortened preview count too: a long text of plain letters gives 100 + 3 = 103.
    return localizedFormat(QStringLiteral("text_character_count"), characterCount(preview));
}

std::optional<QString> imageDimensionText(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return localizedFormat(QStringLiteral("image_dimensions_format"), width, height);
}

QString typeSymbol(ItemType type)
{
    switch (type) {
    case ItemType::text:
        return QStringLiteral("doc.text");
    case ItemType::link:
        return QStringLiteral("link");
    case ItemType::file:
        return QStringLiteral("doc.fill");
    case ItemType::image:
        return QStringLiteral("photo");
    }
    // A value that none of the cases names falls back to the text symbol.
    return QStringLiteral("doc.text");
}

std::optional<TextSubType> displayedTextSubType(
    ItemType type, const std::optional<QString> &rawSubType)
{
    if (type != ItemType::text || !rawSubType)
        return std::nullopt;
    return textSubTypeFromRawValue(*rawSubType);
}

MetadataParts metadataParts(ItemType type, const std::optional<QString> &rawSubType,
    bool showTextSubType, bool hasSourceApp, const std::optional<QString> &sourceAppName,
    bool isBookmarked, const QDateTime &timestamp, const QDateTime &now, const QLocale &locale)
{
    MetadataParts parts;
    parts.typeSymbol = typeSymbol(type);
    // The flag is combined with the type, so a link, file or image gets no sub-type even when the
    // caller asks for one.
    parts.typeLabel = itemTypeLabel(
        type, displayedTextSubType(type, rawSubType), type == ItemType::text && showTextSubType);
    parts.hasSourceApp = hasSourceApp;
    if (hasSourceApp) {
        // A missing name and an empty one are treated alike. Without a source application the name
        // stays empty and no placeholder is set.
        parts.sourceAppName = sourceAppName && !sourceAppName->isEmpty()
            ? *sourceAppName
            : localizedText(QStringLiteral("unknown_app"));
    }
    parts.isBookmarked = isBookmarked;
    // `now` is used as given; a caller working from the shared clock passes it through
    // ItemClock::ageReference() first, as accessibleDescription() does in the QML layer.
    parts.relativeAge = relativeTimeString(timestamp, now, locale);
    return parts;
}

QList<ActionButton> actionButtons(std::optional<ItemType> type, bool isBookmarked)
{
    QList<ActionButton> buttons;
    // The order and choice of buttons come from actionsForItemType(); this loop only adds their
    // looks, so it must append exactly one button per action to stay in step with keyboard
    // navigation.
    for (const ClipboardItemAction action : actionsForItemType(type)) {
        switch (action) {
        case ClipboardItemAction::Open:
            // Opening a file means showing it in its folder, so it has its own symbol and label;
            // the other types that offer this action use the link's.
            buttons.append({ action,
                type == ItemType::file ? QStringLiteral("folder") : QStringLiteral("safari"),
                QStringLiteral("blue"),
                type == ItemType::file ? QStringLiteral("item_action_reveal_file")
                                       : QStringLiteral("item_action_open_link") });
            break;
        case ClipboardItemAction::Copy:
            buttons.append({ action, QStringLiteral("doc.on.doc"), QStringLiteral("blue"),
                QStringLiteral("item_action_copy") });
            break;
        case ClipboardItemAction::Bookmark:
            // Symbol, tint and label switch together, so the button names what a press will do
            // while its look shows the present state.
            buttons.append({ action,
                isBookmarked ? QStringLiteral("bookmark.fill") : QStringLiteral("bookmark"),
                isBookmarked ? QStringLiteral("yellow") : QStringLiteral("gray"),
                isBookmarked ? QStringLiteral("item_action_remove_bookmark")
                             : QStringLiteral("item_action_bookmark") });
            break;
        case ClipboardItemAction::Delete:
            buttons.append({ action, QStringLiteral("trash"), QStringLiteral("red"),
                QStringLiteral("item_action_delete") });
            break;
        }
    }
    return buttons;
}

QString homeShortenedPath(const QString &path, const QString &homePath)
{
    QString home = homePath;
    // "/home/al/" becomes "/home/al", so the component check below finds the slash in the path
    // itself. Stopping at one character leaves "/" for the root test.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The equality test above must come first: a path that starts with the home and differs from
    // it is longer, which keeps at() in range. For home "/home/al" (8 characters), index 8 of
    // "/home/alice/x" is "i", so that path is not shortened.
    if (path.startsWith(home) && path.at(home.size()) == QLatin1Char('/'))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString homeShortenedPath(const QString &path)
{
    return homeShortenedPath(path, QDir::homePath());
}

QString accessibleName(ItemType type, const QString &textPreview,
    const std::optional<QString> &linkTitle, const QString &linkURL, const QString &fileTitle,
    const std::optional<QString> &imageDimension)
{
    switch (type) {
    case ItemType::link: {
        // Trimming makes a title of nothing but spaces count as missing, so the address is read
        // out instead of silence.
        const QString title = LinkDisplay::webText(linkTitle, 1).value_or(QString()).trimmed();
        return title.isEmpty() ? LinkDisplay::displayURL(linkURL) : title;
    }
    case ItemType::file:
        return fileTitle;
    case ItemType::image: {
        const QString image = localizedText(QStringLiteral("clipboard_item_type_image"));
        return imageDimension ? image + QStringLiteral(", ") + *imageDimension : image;
    }
    // Leaves the switch so that text shares the final return with values no case names.
    case ItemType::text:
        break;
    }
    return textPreview;
}

QString accessibleDescription(const MetadataParts &parts)
{
    // Type and age are there for any entry; the application and the bookmark add a piece only when
    // they apply, so the result has two to four parts.
    QStringList pieces { parts.typeLabel };
    if (parts.hasSourceApp)
        pieces << parts.sourceAppName;
    if (parts.isBookmarked)
        pieces << localizedText(QStringLiteral("dashboard_section_bookmarked"));
    pieces << parts.relativeAge;
    return pieces.join(QStringLiteral(", "));
}

ItemType itemTypeOf(const QString &rawType)
{
    return ClipboardItemEntity::itemTypeFromRawValue(rawType).value_or(ItemType::text);
}

} // namespace ItemDisplay

using ItemDisplay::optionalString;

ItemDisplayQml::ItemDisplayQml(QObject *parent)
    : QObject(parent)
{
}

ItemDisplayQml *ItemDisplayQml::create(QQmlEngine *, QJSEngine *)
{
    // The QML engine takes ownership of what this returns. The object holds no state, so unlike
    // ItemClock it need not be shared between engines.
    return new ItemDisplayQml;
}

QString ItemDisplayQml::textPreview(const QVariant &text) const
{
    return ItemDisplay::textPreview(optionalString(text));
}

int ItemDisplayQml::characterCount(const QString &text) const
{
    return ItemDisplay::characterCount(text);
}

QString ItemDisplayQml::characterCountText(const QString &preview) const
{
    return ItemDisplay::characterCountText(preview);
}

QString ItemDisplayQml::imageDimensionText(qint64 width, qint64 height) const
{
    return ItemDisplay::imageDimensionText(width, height).value_or(QString());
}

QString ItemDisplayQml::normalizedType(const QString &rawType) const
{
    // Going through the enum and back maps an unrecognised string to the raw value of text.
    return ClipboardItemEntity::rawValue(ItemDisplay::itemTypeOf(rawType));
}

QString ItemDisplayQml::typeSymbol(const QString &rawType) const
{
    return ItemDisplay::typeSymbol(ItemDisplay::itemTypeOf(rawType));
}

QString ItemDisplayQml::typeLabel(
    const QString &rawType, const QVariant &rawSubType, bool showTextSubType) const
{
    const auto type = ItemDisplay::itemTypeOf(rawType);
    return itemTypeLabel(type, ItemDisplay::displayedTextSubType(type, optionalString(rawSubType)),
        type == ClipboardItemEntity::ItemType::text && showTextSubType);
}

QString ItemDisplayQml::appName(const QVariant &name) const
{
    const auto text = optionalString(name);
    return text && !text->isEmpty() ? *text : localizedText(QStringLiteral("unknown_app"));
}

QString ItemDisplayQml::relativeAge(const QDateTime &timestamp, const QDateTime &now) const
{
    // An entry captured after the clock's last step is measured against its own timestamp, so it
    // does not read as lying in the future.
    return relativeTimeString(
        timestamp, ItemClock::ageReference(timestamp, now), effectiveLocale());
}

QString ItemDisplayQml::accessibleName(const QString &rawType, const QVariant &text,
    const QVariant &linkTitle, const QString &fileTitle, qint64 imageWidth,
    qint64 imageHeight) const
{
    const auto type = ItemDisplay::itemTypeOf(rawType);
    // The same stored string serves as the text to preview and as the link's address; the type
    // decides which of the two is read out.
    const std::optional<QString> content = optionalString(text);
    return ItemDisplay::accessibleName(type, ItemDisplay::textPreview(content),
        optionalString(linkTitle), content.value_or(QString()), fileTitle,
        ItemDisplay::imageDimensionText(imageWidth, imageHeight));
}

QString ItemDisplayQml::accessibleDescription(
    const QVariantMap &metadata, const QDateTime &now) const
{
    // A key absent from the map yields an invalid variant, which falls back without an error: the
    // type reads as text, the flags as false, and the sub-type and application name as none.
    const auto type
        = ItemDisplay::itemTypeOf(metadata.value(QStringLiteral("itemType")).toString());
    const QDateTime timestamp = metadata.value(QStringLiteral("timestamp")).toDateTime();
    const bool hasSourceApp = metadata.value(QStringLiteral("hasSourceApp")).toBool();
    ItemDisplay::MetadataParts parts = ItemDisplay::metadataParts(type,
        optionalString(metadata.value(QStringLiteral("textSubType"))),
        metadata.value(QStringLiteral("showTextSubType")).toBool(), hasSourceApp,
        optionalString(metadata.value(QStringLiteral("sourceAppName"))),
        metadata.value(QStringLiteral("isBookmarked")).toBool(), timestamp,
        ItemClock::ageReference(timestamp, now), effectiveLocale());
    return ItemDisplay::accessibleDescription(parts);
}

QVariantList ItemDisplayQml::actionButtons(const QString &rawType, bool isBookmarked) const
{
    // An empty string means no type at all, while an unknown one is read as text.
    const std::optional<ClipboardItemEntity::ItemType> type
        = rawType.isEmpty() ? std::nullopt : std::optional(ItemDisplay::itemTypeOf(rawType));
    QVariantList list;
    for (const auto &button : ItemDisplay::actionButtons(type, isBookmarked)) {
        list.append(QVariantMap { { QStringLiteral("action"), int(button.action) },
            { QStringLiteral("symbol"), button.symbol }, { QStringLiteral("tint"), button.tint },
            { QStringLiteral("label"), localizedText(button.labelKey) } });
    }
    return list;
}

QString ItemDisplayQml::homeShortenedPath(const QString &path) const
{
    return ItemDisplay::homeShortenedPath(path);
}

QUrl ItemDisplayQml::fileUrl(const QString &path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    return QUrl::fromLocalFile(path);
}
