/*
 * Describes one clipboard history entry to the persistence layer and gives typed access to its
 * stored fields. staticEntity() builds the schema once, and the constructors hand it to
 * PersistentModel; accessors then reach their values by Field index, so the order of declaration
 * here and the enum's order must agree. Absent values travel as invalid QVariants and come out as
 * std::nullopt. The schema also carries two derived columns, computed from raw field values
 * without an entity object. The functions at the end turn a decoded list of file URLs into the
 * path an entry shows.
 */
#include "ClipboardItemEntity.h"

#include "DuplicateKey.h"
#include "SearchableText.h"
#include "SourceAppInfoEntity.h"
#include "persistence/EntityDescription.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Only an invalid variant counts as absent. An empty string or empty byte array held in a valid
// variant comes back as a present, empty value.
template <typename T> std::optional<T> optionalValue(const QVariant &v)
{
    if (!v.isValid())
        return std::nullopt;
    return v.value<T>();
}

// The reverse of optionalValue: std::nullopt becomes an invalid QVariant, so a value written
// through one reads back the same through the other.
template <typename T> QVariant variantOf(const std::optional<T> &v)
{
    return v ? QVariant::fromValue(*v) : QVariant();
}

// One shared string for the text type, used by rawValue() both for the text case and for a value
// outside the enum.
const QString &textRaw()
{
    static const QString raw = QStringLiteral("text");
    return raw;
}

} // namespace

// The schema needs a plain function that creates an empty object, but the constructor without
// arguments is private. This struct is the friend that may call it.
struct ClipboardItemEntityFactory
{
    static PersistentModel *make() { return new ClipboardItemEntity(); }
};

// Each addProperty call takes the next index, and the accessors use the Field enum as that index.
// A property added, removed or moved here needs the same change in the enum, or accessors read and
// write the wrong field. The static local is built by the lambda on first use and shared by every
// entry afterwards.
const EntityDescription &ClipboardItemEntity::staticEntity()
{
    using T = PropertyDescription::Type;
    static const EntityDescription entity = [] {
        EntityDescription e;
        e.name = QStringLiteral("ClipboardItemEntity");
        using L = EntityDescription::Loading;
        // The first flag after the type says whether the value may be absent: it is true for the
        // fields with std::optional accessors and for the relationship, false for the rest.
        e.addProperty("id", T::Uuid, false, true);
        e.addProperty("timestamp", T::Date, false);
        e.addProperty("type", T::String, false);
        e.addProperty("textContent", T::String, true, false, L::Long);
        e.addProperty("textRichContent", T::Data, true, false, L::Large);
        e.addProperty("textSubType", T::String, true, false, L::Lazy);
        e.addProperty("textSubTypeFormat", T::String, true, false, L::Lazy);
        e.addProperty("linkURL", T::String, true);
        e.addProperty("linkTitle", T::String, true);
        e.addProperty("linkDescription", T::String, true);
        e.addProperty("linkImageURL", T::String, true, false, L::Lazy);
        e.addProperty("filePath", T::String, true);
        e.addProperty("fileURLs", T::Data, true);
        e.addProperty("fileSizeBytes", T::Integer64, false, false, L::Lazy);
        e.addProperty("fileModifiedAt", T::Date, true, false, L::Lazy);
        e.addProperty("imageWidth", T::Integer64, false, false, L::Lazy);
        e.addProperty("imageHeight", T::Integer64, false, false, L::Lazy);
        e.addProperty("imageThumbnail", T::Data, true, false, L::Large);
        e.addProperty("originalImagePath", T::String, true);
        e.addProperty("isBookmarked", T::Boolean, false);
        e.addProperty("sourceAppInfo", T::ToOne, true);
        // last() means the property added just above, so these two lines must directly follow the
        // sourceAppInfo call. The inverse name refers to the `items` of the related record.
        e.properties.last().destinationEntity = QStringLiteral("SourceAppInfoEntity");
        e.properties.last().inverseName = QStringLiteral("items");
        // Filled from the text for entries stored before it existed (the
        // upgrade to layout 4); SQLite counts a text's characters in code
        // points, as textPreviewOf does.
        PropertyDescription &preview = e.addProperty("textPreview", T::String, true);
        preview.isCompanion = true;
        // De-duplication asks the store for entries whose key digest equals
        // the new entry's, instead of reading every entry of its type.
        DerivedColumn digest;
        digest.name = duplicateKeyDigestColumn();
        // Lists the fields compute reads below. The two must change together, since this list is
        // what tells the store which fields the digest rests on.
        digest.dependsOn = { TypeField, TextContentField, FilePathField, FileURLsField };
        digest.compute = [](const DerivedColumn::FieldReader &field) -> QVariant {
            const QString text = duplicateKeyText(field(TypeField).toString(),
                optionalValue<QString>(field(TextContentField)),
                optionalValue<QString>(field(FilePathField)),
                optionalValue<QByteArray>(field(FileURLsField)));
            // An entry with no key text gets a null digest. A digest of the empty text would be
            // the same for all such entries and make them look like duplicates of one another.
            return text.isEmpty() ? QVariant() : QVariant(duplicateKeyDigest(text));
        };
        e.derivedColumns.append(digest);
        // The entry's searchable text (without its application's name),
        // folded for search, so that the history index is filled from the
        // store without folding every text again. Held as UTF-8, and only
        // its start for a very long text (kStoredFoldedTextBytes): a copy of
        // hundreds of megabytes does not take as much again on disk.
        DerivedColumn folded;
        folded.name = foldedSearchTextColumn();
        folded.type = DerivedColumn::Type::Text;
        // The same six fields that compute passes to foldedSearchTextOf. textPreview is left out
        // because its characters are already part of textContent.
        folded.dependsOn = { TextContentField, LinkURLField, LinkTitleField, LinkDescriptionField,
            FilePathField, FileURLsField };
        folded.compute = [](const DerivedColumn::FieldReader &field) -> QVariant {
            return foldedSearchTextOf(
                SearchableFields { optionalValue<QString>(field(TextContentField)),
                    optionalValue<QString>(field(LinkURLField)),
                    optionalValue<QString>(field(LinkTitleField)),
                    optionalValue<QString>(field(LinkDescriptionField)),
                    optionalValue<QString>(field(FilePathField)),
                    optionalValue<QByteArray>(field(FileURLsField)) });
        };
        e.derivedColumns.append(folded);
        // The first page of a window (the newest entries the retention
        // period keeps, bookmarked ones of any age) and its count, read from
        // the index alone.
        e.compoundIndexes = { { QStringLiteral("timestamp"), QStringLiteral("isBookmarked") } };
        // The few entries with a full-size image file, found at launch
        // without reading every entry (see removeOrphanImageFiles).
        e.partialIndexes = { { { QStringLiteral("originalImagePath") },
            QStringLiteral(R"sql("originalImagePath" IS NOT NULL)sql") } };
        // Gives the store a way to create an empty entry, which it can then fill from a record.
        e.makeObject = &ClipboardItemEntityFactory::make;
        return e;
    }();
    return entity;
}

const EntityDescription &ClipboardItemEntity::earlierEntity()
{
    // As version 1.0.0 declared it (layouts 1 to 3, without their derived
    // columns for the first two): the text read with the record, no preview.
    // Used to write stores of those layouts in tests; the layouts themselves
    // are frozen text (HistoryStoreLayouts).
    static const EntityDescription entity = [] {
        // Works on a copy, so the current schema stays as it is. The copy keeps both derived
        // columns; their dependsOn indices remain right because neither names the preview.
        EntityDescription e = staticEntity();
        e.compoundIndexes.clear();
        e.partialIndexes.clear();
        // The preview is the last property, so removing it shifts no other index and
        // TextContentField still finds the text on the next line. A property declared after it
        // would move down by one here and no longer match the Field enum.
        e.properties.removeAt(TextPreviewField);
        // Taken after the removal above, because changing the list could leave an earlier
        // reference dangling.
        PropertyDescription &text = e.properties[TextContentField];
        text.loadsLazily = false;
        text.loadsAlone = false;
        return e;
    }();
    return entity;
}

// Sets no values: an entry made this way has no id, timestamp or type until its record is loaded.
// New entries use the constructor that takes a type.
ClipboardItemEntity::ClipboardItemEntity()
    : PersistentModel(staticEntity())
{
}

// Gives a value to each property the schema declares as not optional; the optional ones are left
// absent. A new property that may not be absent needs a line here too.
ClipboardItemEntity::ClipboardItemEntity(ItemType type)
    : PersistentModel(staticEntity())
{
    setInitialValue(IdField, QVariant::fromValue(QUuid::createUuid()));
    setInitialValue(TimestampField, QDateTime::currentDateTimeUtc());
    setInitialValue(TypeField, rawValue(type));
    // The explicit qint64 makes the variant hold a 64-bit integer, matching the Integer64
    // property; a bare 0 would be stored as an int.
    setInitialValue(FileSizeBytesField, qint64(0));
    setInitialValue(ImageWidthField, qint64(0));
    setInitialValue(ImageHeightField, qint64(0));
    setInitialValue(IsBookmarkedField, false);
}

ClipboardItemEntity::~ClipboardItemEntity() = default;

// These strings are what the store and the JSON form hold. Changing one would make entries already
// saved under the old string read as text, through the fallback in itemType().
QString ClipboardItemEntity::rawValue(ItemType type)
{
    static const QString link = QStringLiteral("link"), file = QStringLiteral("file"),
                         image = QStringLiteral("image");
    switch (type) {
    case ItemType::text:
        return textRaw();
    case ItemType::link:
        return link;
    case ItemType::file:
        return file;
    case ItemType::image:
        return image;
    }
    // Reached only by a value outside the enum, such as one cast from an integer. The switch has
    // no default, so a compiler can warn when a new enumerator lacks a case.
    return textRaw();
}

// Tries the raw value of each listed type, so the strings are kept in one place. The match is
// exact and case-sensitive: "link" gives ItemType::link, while "Link" or an empty string gives
// std::nullopt.
std::optional<ClipboardItemEntity::ItemType> ClipboardItemEntity::itemTypeFromRawValue(
    const QString &raw)
{
    for (ItemType type : allItemTypes()) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

// itemTypeFromRawValue searches this list. A type missing from it could be written but not
// recognised when read back, and itemType() would then report text.
QList<ClipboardItemEntity::ItemType> ClipboardItemEntity::allItemTypes()
{
    return { ItemType::text, ItemType::link, ItemType::file, ItemType::image };
}

QJsonValue ClipboardItemEntity::encodeItemType(ItemType type)
{
    return QJsonValue(rawValue(type));
}

// Fails in two ways, each with its own message: the JSON value is not a string, or the string
// names no type. Unlike itemType(), it does not fall back to text. On success *error is left as it
// was, so callers should test the returned value and not the message.
std::optional<ClipboardItemEntity::ItemType> ClipboardItemEntity::decodeItemType(
    const QJsonValue &json, QString *error)
{
    if (!json.isString()) {
        if (error)
            *error = QStringLiteral("The data couldn’t be read because it isn’t in the correct "
                                    "format: expected a string.");
        return std::nullopt;
    }
    const auto type = itemTypeFromRawValue(json.toString());
    if (!type && error)
        *error = QStringLiteral(
            "The data couldn’t be read because it is corrupted: cannot initialize ItemType from "
            "invalid String value %1")
                     .arg(json.toString());
    return type;
}

QUuid ClipboardItemEntity::id() const
{
    return value(IdField).value<QUuid>();
}
void ClipboardItemEntity::setId(const QUuid &id)
{
    setValue(IdField, QVariant::fromValue(id));
}
QDateTime ClipboardItemEntity::timestamp() const
{
    return value(TimestampField).toDateTime();
}
void ClipboardItemEntity::setTimestamp(const QDateTime &t)
{
    setValue(TimestampField, t);
}
QString ClipboardItemEntity::type() const
{
    return value(TypeField).toString();
}
void ClipboardItemEntity::setType(const QString &type)
{
    setValue(TypeField, type);
}
std::optional<QString> ClipboardItemEntity::textContent() const
{
    return optionalValue<QString>(value(TextContentField));
}
void ClipboardItemEntity::setTextContent(const std::optional<QString> &v)
{
    // The preview first: whoever hears of the new text reads the new preview.
    setValue(TextPreviewField, variantOf(textPreviewOf(v)));
    setValue(TextContentField, variantOf(v));
}

// Goes through setTextContent instead of writing the field directly, as the other variant setters
// do, so that a write from QML also renews the preview. An undefined value clears both text and
// preview.
void ClipboardItemEntity::setTextContentVariant(const QVariant &v)
{
    setTextContent(optionalValue<QString>(v));
}

std::optional<QString> ClipboardItemEntity::textPreview() const
{
    return optionalValue<QString>(value(TextPreviewField));
}

std::optional<QString> ClipboardItemEntity::textPreviewOf(const std::optional<QString> &text)
{
    // size() counts UTF-16 units, which are never fewer than the code points. A text within the
    // limit in units is therefore within it in code points too, and needs no scan.
    if (!text || text->size() <= kTextPreviewLength)
        return text;
    // Code points, as the store counts them when it fills the preview of
    // entries saved before it existed.
    qsizetype end = 0;
    // Each step moves `end` past one code point: two units for a surrogate pair, one for anything
    // else, a lone surrogate included. With 2047 letters and then one emoji (2049 units), the
    // 2048th step moves `end` from 2047 to 2049, so the pair is kept whole. A text of 3000 letters
    // stops at 2048.
    for (qsizetype points = 0; points < kTextPreviewLength && end < text->size(); ++points)
        end += (text->at(end).isHighSurrogate() && end + 1 < text->size()
                   && text->at(end + 1).isLowSurrogate())
            ? 2
            : 1;
    return text->left(end);
}
std::optional<QByteArray> ClipboardItemEntity::textRichContent() const
{
    return optionalValue<QByteArray>(value(TextRichContentField));
}
void ClipboardItemEntity::setTextRichContent(const std::optional<QByteArray> &v)
{
    setValue(TextRichContentField, variantOf(v));
}
std::optional<QString> ClipboardItemEntity::textSubType() const
{
    return optionalValue<QString>(value(TextSubTypeField));
}
void ClipboardItemEntity::setTextSubType(const std::optional<QString> &v)
{
    setValue(TextSubTypeField, variantOf(v));
}
std::optional<QString> ClipboardItemEntity::textSubTypeFormat() const
{
    return optionalValue<QString>(value(TextSubTypeFormatField));
}
void ClipboardItemEntity::setTextSubTypeFormat(const std::optional<QString> &v)
{
    setValue(TextSubTypeFormatField, variantOf(v));
}
std::optional<QString> ClipboardItemEntity::linkURL() const
{
    return optionalValue<QString>(value(LinkURLField));
}
void ClipboardItemEntity::setLinkURL(const std::optional<QString> &v)
{
    setValue(LinkURLField, variantOf(v));
}
std::optional<QString> ClipboardItemEntity::linkTitle() const
{
    return optionalValue<QString>(value(LinkTitleField));
}
void ClipboardItemEntity::setLinkTitle(const std::optional<QString> &v)
{
    setValue(LinkTitleField, variantOf(v));
}
std::optional<QString> ClipboardItemEntity::linkDescription() const
{
    return optionalValue<QString>(value(LinkDescriptionField));
}
void ClipboardItemEntity::setLinkDescription(const std::optional<QString> &v)
{
    setValue(LinkDescriptionField, variantOf(v));
}
std::optional<QString> ClipboardItemEntity::linkImageURL() const
{
    return optionalValue<QString>(value(LinkImageURLField));
}
void ClipboardItemEntity::setLinkImageURL(const std::optional<QString> &v)
{
    setValue(LinkImageURLField, variantOf(v));
}
std::optional<QString> ClipboardItemEntity::filePath() const
{
    return optionalValue<QString>(value(FilePathField));
}
void ClipboardItemEntity::setFilePath(const std::optional<QString> &v)
{
    setValue(FilePathField, variantOf(v));
}
std::optional<QByteArray> ClipboardItemEntity::fileURLs() const
{
    return optionalValue<QByteArray>(value(FileURLsField));
}
void ClipboardItemEntity::setFileURLs(const std::optional<QByteArray> &v)
{
    setValue(FileURLsField, variantOf(v));
}
// An absent value reads as 0, because toLongLong() on an invalid variant gives 0. The image width
// and height behave the same way.
qint64 ClipboardItemEntity::fileSizeBytes() const
{
    return value(FileSizeBytesField).toLongLong();
}
void ClipboardItemEntity::setFileSizeBytes(qint64 v)
{
    setValue(FileSizeBytesField, v);
}
std::optional<QDateTime> ClipboardItemEntity::fileModifiedAt() const
{
    return optionalValue<QDateTime>(value(FileModifiedAtField));
}
void ClipboardItemEntity::setFileModifiedAt(const std::optional<QDateTime> &v)
{
    setValue(FileModifiedAtField, variantOf(v));
}
qint64 ClipboardItemEntity::imageWidth() const
{
    return value(ImageWidthField).toLongLong();
}
void ClipboardItemEntity::setImageWidth(qint64 v)
{
    setValue(ImageWidthField, v);
}
qint64 ClipboardItemEntity::imageHeight() const
{
    return value(ImageHeightField).toLongLong();
}
void ClipboardItemEntity::setImageHeight(qint64 v)
{
    setValue(ImageHeightField, v);
}
std::optional<QByteArray> ClipboardItemEntity::imageThumbnail() const
{
    return optionalValue<QByteArray>(value(ImageThumbnailField));
}
void ClipboardItemEntity::setImageThumbnail(const std::optional<QByteArray> &v)
{
    setValue(ImageThumbnailField, variantOf(v));
}
std::optional<QString> ClipboardItemEntity::originalImagePath() const
{
    return optionalValue<QString>(value(OriginalImagePathField));
}
void ClipboardItemEntity::setOriginalImagePath(const std::optional<QString> &v)
{
    setValue(OriginalImagePathField, variantOf(v));
}
bool ClipboardItemEntity::isBookmarked() const
{
    return value(IsBookmarkedField).toBool();
}
void ClipboardItemEntity::setIsBookmarked(bool v)
{
    setValue(IsBookmarkedField, v);
}

// The unchecked cast relies on the schema, which names SourceAppInfoEntity as the destination of
// this relationship. An entry without a source application gives a null pointer.
SourceAppInfoEntity *ClipboardItemEntity::sourceAppInfo() const
{
    return static_cast<SourceAppInfoEntity *>(relatedObject(SourceAppInfoField));
}

void ClipboardItemEntity::setSourceAppInfo(SourceAppInfoEntity *app)
{
    setRelatedObject(SourceAppInfoField, app);
}

// Tells the application records on both sides that their list of entries changed. The property
// index is ignored and both casts assume SourceAppInfoEntity, which holds while sourceAppInfo is
// the only relationship in the schema. A second one would have to be told apart by that index
// first.
void ClipboardItemEntity::relationshipDidChange(
    int, PersistentModel *previous, PersistentModel *current)
{
    if (previous)
        Q_EMIT static_cast<SourceAppInfoEntity *>(previous)->itemsChanged();
    // When the same record is set again, the branch above has already signalled it, so this check
    // keeps it from hearing twice. Moving an entry from one record to another signals each once.
    if (current && current != previous)
        Q_EMIT static_cast<SourceAppInfoEntity *>(current)->itemsChanged();
}

// Only the returned value falls back to text; the stored string stays unchanged and type() still
// returns it.
ClipboardItemEntity::ItemType ClipboardItemEntity::itemType() const
{
    return itemTypeFromRawValue(type()).value_or(ItemType::text);
}

std::optional<QList<QUrl>> ClipboardItemEntity::fileURLList() const
{
    return decodeFileURLs(fileURLs());
}

std::optional<QList<QUrl>> ClipboardItemEntity::decodeFileURLs(
    const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    // Checks every element before any is converted, so one wrong type rejects the whole list and
    // no partial result is returned.
    for (const QJsonValue &entry : array) {
        if (!entry.isString())
            return std::nullopt;
    }
    QList<QUrl> urls;
    for (const QJsonValue &entry : array) {
        const QString text = entry.toString();
        const QUrl url(text, QUrl::StrictMode);
        // Skipped entries leave no gap, so the result can be shorter than the stored array and
        // positions in the two need not match.
        if (text.isEmpty() || !url.isValid())
            continue;
        urls.append(url);
    }
    return urls;
}

// Returns an invalid variant when the fields hold no text, which leaves the derived column null.
// The column's compute calls this same function, so a value worked out elsewhere from the same
// fields agrees with the stored one.
QVariant ClipboardItemEntity::foldedSearchTextOf(const SearchableFields &fields)
{
    if (searchableOwnText(fields).isEmpty())
        return {};
    return foldedSearchTextStart(fields);
}

// Decodes the bytes anew on each call and keeps no result, so a caller that needs the image
// repeatedly should hold on to it. Qt detects the image format from the data, and bytes it cannot
// decode give std::nullopt.
std::optional<QImage> ClipboardItemEntity::thumbnailImage() const
{
    const auto data = imageThumbnail();
    if (!data)
        return std::nullopt;
    QImage image = QImage::fromData(*data);
    if (image.isNull())
        return std::nullopt;
    return image;
}

namespace {

// Splits a path into parts that can be compared one by one, with the root as a part of its own:
// "/tmp/a" gives "/", "tmp", "a", while "tmp/a" gives "tmp", "a". An absolute and a relative path
// therefore differ from the first part on.
QStringList pathComponents(const QString &path)
{
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    // Skipping empty parts makes doubled and trailing slashes irrelevant: "/tmp//a/" splits like
    // "/tmp/a".
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components.append(parts);
    return components;
}

// The decoded path of a file address without a trailing slash, so a folder
// copied as "file:///tmp/dir/" reads "/tmp/dir" like the one the file writer
// stores; the root stays "/".
QString addressPath(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    // The size check keeps the last remaining slash, so "/" stays "/" and is not reduced to an
    // empty string.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

// Compares whole path parts and not characters, so "/tmp/ab" and "/tmp/ac" share "/tmp" and not
// "/tmp/a". The shared part is not always a parent: "/tmp/a" with "/tmp/a/b" gives "/tmp/a", and
// two equal paths give that path itself.
std::optional<QString> commonParentPath(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return std::nullopt;
    if (urls.size() == 1)
        return addressPath(urls.first());
    QList<QStringList> paths;
    for (const QUrl &url : urls)
        paths.append(pathComponents(url.path(QUrl::FullyDecoded)));
    const QStringList &first = paths.first();
    qsizetype common = 0;
    // Counts how many leading parts of the first path appear at the same position in all the
    // others. For "/tmp/a/x" and "/tmp/b", the parts "/" and "tmp" match and "a" against "b" ends
    // the loop with `common` at 2. A shorter path ends it as soon as its parts run out.
    for (; common < first.size(); ++common) {
        bool allEqual = true;
        for (const QStringList &other : std::as_const(paths)) {
            if (common >= other.size() || other.at(common) != first.at(common)) {
                allEqual = false;
                break;
            }
        }
        if (!allEqual)
            break;
    }
    // Possible only when the first parts already differ, as with an absolute and a relative path,
    // or when some path is empty. Absolute paths share at least the root.
    if (common == 0)
        return std::nullopt;
    const QStringList shared = first.mid(0, common);
    QString joined;
    // The root part is itself a slash, so joining it like the others would give "//tmp". It is
    // taken off and put back as a single leading slash: "/", "tmp", "a" becomes "/tmp/a", and the
    // root alone becomes "/".
    if (shared.first() == QLatin1String("/"))
        joined = QLatin1Char('/') + shared.mid(1).join(QLatin1Char('/'));
    else
        joined = shared.join(QLatin1Char('/'));
    return joined.isEmpty() ? QStringLiteral("/") : joined;
}

QString fileDisplayPath(const std::optional<QList<QUrl>> &urls, const std::optional<QString> &path)
{
    // A list that is present decides the result even when it is empty: commonParentPath then gives
    // nothing and the result is "", without a look at `path`. Only an absent list, which includes
    // one that failed to decode, falls back to `path`.
    if (urls) {
        if (urls->size() == 1)
            return addressPath(urls->first());
        return commonParentPath(*urls).value_or(QString());
    }
    return path.value_or(QString());
}

// Must stay in step with textSubTypeFromRawValue, which reads these strings back. Any value other
// than plain is written as "formatted", so a new kind needs its own case here.
QString rawValue(TextSubType subType)
{
    return subType == TextSubType::plain ? QStringLiteral("plain") : QStringLiteral("formatted");
}

// An exact, case-sensitive match. Unknown text gives std::nullopt and no default kind, so the
// caller decides how to treat it.
std::optional<TextSubType> textSubTypeFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("plain"))
        return TextSubType::plain;
    if (raw == QLatin1String("formatted"))
        return TextSubType::formatted;
    return std::nullopt;
}

QList<TextSubType> allTextSubTypes()
{
    return { TextSubType::plain, TextSubType::formatted };
}
