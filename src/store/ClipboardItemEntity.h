#pragma once

#include "persistence/PersistentModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <optional>

struct EntityDescription;
struct SearchableFields;
class SourceAppInfoEntity;
Q_MOC_INCLUDE("SourceAppInfoEntity.h")

// The kind of a text entry; stored as its raw value.
enum class TextSubType { plain, formatted };

[[nodiscard]] QString rawValue(TextSubType subType);
[[nodiscard]] std::optional<TextSubType> textSubTypeFromRawValue(const QString &raw);
[[nodiscard]] QList<TextSubType> allTextSubTypes();

// One history entry. Every field write notifies its NOTIFY signal, also when
// the written value equals the old one. Optional fields are std::optional in
// C++ and QVariant (undefined when absent) for QML.
//
// `imageThumbnail` and `textRichContent` are read from the store on first
// access, so fetching the whole history reads no image or rich-text bytes.
class ClipboardItemEntity : public PersistentModel
{
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(QDateTime timestamp READ timestamp WRITE setTimestamp NOTIFY timestampChanged)
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QVariant textContent READ textContentVariant WRITE setTextContentVariant NOTIFY
            textContentChanged)
    Q_PROPERTY(QVariant textRichContent READ textRichContentVariant WRITE setTextRichContentVariant
            NOTIFY textRichContentChanged)
    Q_PROPERTY(QVariant textSubType READ textSubTypeVariant WRITE setTextSubTypeVariant NOTIFY
            textSubTypeChanged)
    Q_PROPERTY(QVariant textSubTypeFormat READ textSubTypeFormatVariant WRITE
            setTextSubTypeFormatVariant NOTIFY textSubTypeFormatChanged)
    Q_PROPERTY(QVariant linkURL READ linkURLVariant WRITE setLinkURLVariant NOTIFY linkURLChanged)
    Q_PROPERTY(
        QVariant linkTitle READ linkTitleVariant WRITE setLinkTitleVariant NOTIFY linkTitleChanged)
    Q_PROPERTY(QVariant linkDescription READ linkDescriptionVariant WRITE setLinkDescriptionVariant
            NOTIFY linkDescriptionChanged)
    Q_PROPERTY(QVariant linkImageURL READ linkImageURLVariant WRITE setLinkImageURLVariant NOTIFY
            linkImageURLChanged)
    Q_PROPERTY(
        QVariant filePath READ filePathVariant WRITE setFilePathVariant NOTIFY filePathChanged)
    Q_PROPERTY(
        QVariant fileURLs READ fileURLsVariant WRITE setFileURLsVariant NOTIFY fileURLsChanged)
    Q_PROPERTY(
        qint64 fileSizeBytes READ fileSizeBytes WRITE setFileSizeBytes NOTIFY fileSizeBytesChanged)
    Q_PROPERTY(QVariant fileModifiedAt READ fileModifiedAtVariant WRITE setFileModifiedAtVariant
            NOTIFY fileModifiedAtChanged)
    Q_PROPERTY(qint64 imageWidth READ imageWidth WRITE setImageWidth NOTIFY imageWidthChanged)
    Q_PROPERTY(qint64 imageHeight READ imageHeight WRITE setImageHeight NOTIFY imageHeightChanged)
    Q_PROPERTY(QVariant imageThumbnail READ imageThumbnailVariant WRITE setImageThumbnailVariant
            NOTIFY imageThumbnailChanged)
    Q_PROPERTY(QVariant originalImagePath READ originalImagePathVariant WRITE
            setOriginalImagePathVariant NOTIFY originalImagePathChanged)
    Q_PROPERTY(bool isBookmarked READ isBookmarked WRITE setIsBookmarked NOTIFY isBookmarkedChanged)
    Q_PROPERTY(SourceAppInfoEntity *sourceAppInfo READ sourceAppInfo WRITE setSourceAppInfo NOTIFY
            sourceAppInfoChanged)
    Q_PROPERTY(QVariant textPreview READ textPreviewVariant WRITE setTextPreviewVariant NOTIFY
            textPreviewChanged)
    Q_PROPERTY(ItemType itemType READ itemType NOTIFY typeChanged)

public:
    enum class ItemType { text, link, file, image };
    Q_ENUM(ItemType)

    // Property indices, in declaration order (the schema's order).
    enum Field {
        IdField,
        TimestampField,
        TypeField,
        TextContentField,
        TextRichContentField,
        TextSubTypeField,
        TextSubTypeFormatField,
        LinkURLField,
        LinkTitleField,
        LinkDescriptionField,
        LinkImageURLField,
        FilePathField,
        FileURLsField,
        FileSizeBytesField,
        FileModifiedAtField,
        ImageWidthField,
        ImageHeightField,
        ImageThumbnailField,
        OriginalImagePathField,
        IsBookmarkedField,
        SourceAppInfoField,
        TextPreviewField,
        FieldCount
    };

    // A new entry of `type`: a random id, the current time, the type's raw
    // value; every other field at its creation value. Not inserted anywhere.
    explicit ClipboardItemEntity(ItemType type);
    ~ClipboardItemEntity() override;

    [[nodiscard]] static const EntityDescription &staticEntity();
    // The entity as the previous schema version stored it.
    [[nodiscard]] static const EntityDescription &earlierEntity();

    [[nodiscard]] static QString rawValue(ItemType type);
    [[nodiscard]] static std::optional<ItemType> itemTypeFromRawValue(const QString &raw);
    [[nodiscard]] static QList<ItemType> allItemTypes();
    // JSON form: the raw value string. Decoding anything else fails (the
    // reason in *error).
    [[nodiscard]] static QJsonValue encodeItemType(ItemType type);
    [[nodiscard]] static std::optional<ItemType> decodeItemType(
        const QJsonValue &json, QString *error = nullptr);

    [[nodiscard]] QUuid id() const;
    void setId(const QUuid &id);
    [[nodiscard]] QDateTime timestamp() const;
    void setTimestamp(const QDateTime &timestamp);
    [[nodiscard]] QString type() const;
    void setType(const QString &type);
    // The whole text: read from the store when asked for (it can be very
    // long), and not kept in memory after that turn of the event loop.
    [[nodiscard]] std::optional<QString> textContent() const;
    // Also sets the text's preview.
    void setTextContent(const std::optional<QString> &value);
    // The first kTextPreviewLength characters (code points) of the text,
    // read with the entry: what rows and details show. The whole text when
    // it is not longer.
    [[nodiscard]] std::optional<QString> textPreview() const;
    static constexpr qsizetype kTextPreviewLength = 2048;
    [[nodiscard]] static std::optional<QString> textPreviewOf(const std::optional<QString> &text);
    [[nodiscard]] std::optional<QByteArray> textRichContent() const;
    void setTextRichContent(const std::optional<QByteArray> &value);
    [[nodiscard]] std::optional<QString> textSubType() const;
    void setTextSubType(const std::optional<QString> &value);
    [[nodiscard]] std::optional<QString> textSubTypeFormat() const;
    void setTextSubTypeFormat(const std::optional<QString> &value);
    [[nodiscard]] std::optional<QString> linkURL() const;
    void setLinkURL(const std::optional<QString> &value);
    [[nodiscard]] std::optional<QString> linkTitle() const;
    void setLinkTitle(const std::optional<QString> &value);
    [[nodiscard]] std::optional<QString> linkDescription() const;
    void setLinkDescription(const std::optional<QString> &value);
    [[nodiscard]] std::optional<QString> linkImageURL() const;
    void setLinkImageURL(const std::optional<QString> &value);
    [[nodiscard]] std::optional<QString> filePath() const;
    void setFilePath(const std::optional<QString> &value);
    [[nodiscard]] std::optional<QByteArray> fileURLs() const;
    void setFileURLs(const std::optional<QByteArray> &value);
    [[nodiscard]] qint64 fileSizeBytes() const;
    void setFileSizeBytes(qint64 value);
    [[nodiscard]] std::optional<QDateTime> fileModifiedAt() const;
    void setFileModifiedAt(const std::optional<QDateTime> &value);
    [[nodiscard]] qint64 imageWidth() const;
    void setImageWidth(qint64 value);
    [[nodiscard]] qint64 imageHeight() const;
    void setImageHeight(qint64 value);
    [[nodiscard]] std::optional<QByteArray> imageThumbnail() const;
    void setImageThumbnail(const std::optional<QByteArray> &value);
    [[nodiscard]] std::optional<QString> originalImagePath() const;
    void setOriginalImagePath(const std::optional<QString> &value);
    [[nodiscard]] bool isBookmarked() const;
    void setIsBookmarked(bool value);
    [[nodiscard]] SourceAppInfoEntity *sourceAppInfo() const;
    // Keeps the inverse: the entry leaves the old record's `items` and joins
    // the new one's.
    void setSourceAppInfo(SourceAppInfoEntity *app);

    // `type` as an ItemType; any other stored text reads as text.
    [[nodiscard]] ItemType itemType() const;
    // `fileURLs` decoded; absent when absent or not a JSON array of strings.
    [[nodiscard]] std::optional<QList<QUrl>> fileURLList() const;
    [[nodiscard]] static std::optional<QList<QUrl>> decodeFileURLs(
        const std::optional<QByteArray> &fileURLs);
    // The store's name of the indexed digest of an entry's de-duplication key.
    [[nodiscard]] static QString duplicateKeyDigestColumn()
    {
        return QStringLiteral("duplicateKeyDigest");
    }
    // The store's name of an entry's folded searchable text (its application's
    // name left out), and that value for given fields: UTF-8 bytes (of a
    // very long text only the start, see foldedSearchTextStart), or absent
    // for an entry with no text.
    [[nodiscard]] static QString foldedSearchTextColumn()
    {
        return QStringLiteral("foldedSearchText");
    }
    [[nodiscard]] static QVariant foldedSearchTextOf(const SearchableFields &fields);
    // `imageThumbnail` decoded; absent when absent or not an image.
    [[nodiscard]] std::optional<QImage> thumbnailImage() const;

    // QML forms of the optional fields (undefined when absent).
    [[nodiscard]] QVariant textContentVariant() const { return value(TextContentField); }
    void setTextContentVariant(const QVariant &v);
    [[nodiscard]] QVariant textPreviewVariant() const { return value(TextPreviewField); }
    void setTextPreviewVariant(const QVariant &v) { setValue(TextPreviewField, v); }
    [[nodiscard]] QVariant textRichContentVariant() const { return value(TextRichContentField); }
    void setTextRichContentVariant(const QVariant &v) { setValue(TextRichContentField, v); }
    [[nodiscard]] QVariant textSubTypeVariant() const { return value(TextSubTypeField); }
    void setTextSubTypeVariant(const QVariant &v) { setValue(TextSubTypeField, v); }
    [[nodiscard]] QVariant textSubTypeFormatVariant() const
    {
        return value(TextSubTypeFormatField);
    }
    void setTextSubTypeFormatVariant(const QVariant &v) { setValue(TextSubTypeFormatField, v); }
    [[nodiscard]] QVariant linkURLVariant() const { return value(LinkURLField); }
    void setLinkURLVariant(const QVariant &v) { setValue(LinkURLField, v); }
    [[nodiscard]] QVariant linkTitleVariant() const { return value(LinkTitleField); }
    void setLinkTitleVariant(const QVariant &v) { setValue(LinkTitleField, v); }
    [[nodiscard]] QVariant linkDescriptionVariant() const { return value(LinkDescriptionField); }
    void setLinkDescriptionVariant(const QVariant &v) { setValue(LinkDescriptionField, v); }
    [[nodiscard]] QVariant linkImageURLVariant() const { return value(LinkImageURLField); }
    void setLinkImageURLVariant(const QVariant &v) { setValue(LinkImageURLField, v); }
    [[nodiscard]] QVariant filePathVariant() const { return value(FilePathField); }
    void setFilePathVariant(const QVariant &v) { setValue(FilePathField, v); }
    [[nodiscard]] QVariant fileURLsVariant() const { return value(FileURLsField); }
    void setFileURLsVariant(const QVariant &v) { setValue(FileURLsField, v); }
    [[nodiscard]] QVariant fileModifiedAtVariant() const { return value(FileModifiedAtField); }
    void setFileModifiedAtVariant(const QVariant &v) { setValue(FileModifiedAtField, v); }
    [[nodiscard]] QVariant imageThumbnailVariant() const { return value(ImageThumbnailField); }
    void setImageThumbnailVariant(const QVariant &v) { setValue(ImageThumbnailField, v); }
    [[nodiscard]] QVariant originalImagePathVariant() const
    {
        return value(OriginalImagePathField);
    }
    void setOriginalImagePathVariant(const QVariant &v) { setValue(OriginalImagePathField, v); }

Q_SIGNALS:
    void idChanged();
    void timestampChanged();
    void typeChanged();
    void textContentChanged();
    void textRichContentChanged();
    void textSubTypeChanged();
    void textSubTypeFormatChanged();
    void linkURLChanged();
    void linkTitleChanged();
    void linkDescriptionChanged();
    void linkImageURLChanged();
    void filePathChanged();
    void fileURLsChanged();
    void fileSizeBytesChanged();
    void fileModifiedAtChanged();
    void imageWidthChanged();
    void imageHeightChanged();
    void imageThumbnailChanged();
    void originalImagePathChanged();
    void isBookmarkedChanged();
    void sourceAppInfoChanged();
    void textPreviewChanged();

protected:
    void relationshipDidChange(
        int propertyIndex, PersistentModel *previous, PersistentModel *current) override;

private:
    friend struct ClipboardItemEntityFactory;
    ClipboardItemEntity(); // an empty object for a stored record
};

// The longest leading folder path shared by the paths of `urls` (one URL:
// its own path; none in common: none; only the root in common: "/").
[[nodiscard]] std::optional<QString> commonParentPath(const QList<QUrl> &urls);
// The path a file entry shows: one URL gives its path, several their common
// parent (or ""); no list gives `path` (or "").
[[nodiscard]] QString fileDisplayPath(
    const std::optional<QList<QUrl>> &urls, const std::optional<QString> &path);
