#pragma once

#include "ClipboardItemAction.h"
#include "ClipboardItemEntity.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QJSEngine;
class QQmlEngine;

// What rows and cards show of an entry, derived from its stored values.
// Lengths are counted in user-perceived characters (extended grapheme
// clusters): a cut never splits an emoji sequence or a letter from its
// combining marks.
namespace ItemDisplay {

// A role value as QML hands it over: an invalid or null value is none.
[[nodiscard]] inline std::optional<QString> optionalString(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

// Number of characters kept by textPreview before the ellipsis.
inline constexpr int previewCharacterLimit = 100;

// The number of user-perceived characters of `text`.
[[nodiscard]] int characterCount(const QString &text);

// The entry's text as rows and cards show it: whole when it has at most
// 100 characters, else its first 100 followed by "...". No text: "".
[[nodiscard]] QString textPreview(const std::optional<QString> &text);

// The card's count chip: "text_character_count" with the characters of the
// preview as shown.
[[nodiscard]] QString characterCountText(const QString &preview);

// "image_dimensions_format" with width and height; none unless both are
// positive.
[[nodiscard]] std::optional<QString> imageDimensionText(qint64 width, qint64 height);

// The symbol of an entry type in metadata lines.
[[nodiscard]] QString typeSymbol(ClipboardItemEntity::ItemType type);

// The sub-type of a text entry from its stored raw value: only "plain" and
// "formatted" count, and only for text entries.
[[nodiscard]] std::optional<TextSubType> displayedTextSubType(
    ClipboardItemEntity::ItemType type, const std::optional<QString> &rawSubType);

// The parts of an entry's metadata line.
struct MetadataParts
{
    QString typeSymbol;
    QString typeLabel; // with " · <sub-type>" for text when shown
    bool hasSourceApp = false;
    QString sourceAppName; // "unknown_app" for an application without a name
    bool isBookmarked = false;
    QString relativeAge; // against `now`
};

[[nodiscard]] MetadataParts metadataParts(ClipboardItemEntity::ItemType type,
    const std::optional<QString> &rawSubType, bool showTextSubType, bool hasSourceApp,
    const std::optional<QString> &sourceAppName, bool isBookmarked, const QDateTime &timestamp,
    const QDateTime &now, const QLocale &locale);

// One button of an entry's action panel.
struct ActionButton
{
    ClipboardItemAction action;
    QString symbol;
    QString tint; // Theme colour role
    // Localization key of its accessible name and tooltip.
    QString labelKey;
};

// The action panel's buttons for an entry type (none: copy, bookmark,
// delete), in order; the same list the keyboard navigation counts.
[[nodiscard]] QList<ActionButton> actionButtons(
    std::optional<ClipboardItemEntity::ItemType> type, bool isBookmarked);

// `path` with a leading home folder replaced by "~", only where the home
// folder ends at a whole path component: with home "/home/al",
// "/home/al/x" gives "~/x" and "/home/al" gives "~", but "/home/alice/x"
// stays as it is. An empty or root home shortens nothing.
[[nodiscard]] QString homeShortenedPath(const QString &path, const QString &homePath);
// ... with the current user's home folder.
[[nodiscard]] QString homeShortenedPath(const QString &path);

// What a screen reader says an entry is: what its row shows first. Text:
// its preview; a link: its page title, or its address without the scheme
// when it has no title; a file: its file title; an image: "Image" with
// its dimensions when known.
[[nodiscard]] QString accessibleName(ClipboardItemEntity::ItemType type, const QString &textPreview,
    const std::optional<QString> &linkTitle, const QString &linkURL, const QString &fileTitle,
    const std::optional<QString> &imageDimension);

// The rest of a row for a screen reader: type, source application (when
// the entry has one) and age, in the metadata line's order.
[[nodiscard]] QString accessibleDescription(const MetadataParts &parts);

// The stored type string as an entry type; anything else reads as text.
[[nodiscard]] ClipboardItemEntity::ItemType itemTypeOf(const QString &rawType);

} // namespace ItemDisplay

// The derivations for QML (singleton `ItemDisplay` of Velmora.Items). Texts
// are in the chosen language; relative ages take the shared clock's moment.
class ItemDisplayQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ItemDisplay)
    QML_SINGLETON

public:
    explicit ItemDisplayQml(QObject *parent = nullptr);
    static ItemDisplayQml *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE [[nodiscard]] QString textPreview(const QVariant &text) const;
    Q_INVOKABLE [[nodiscard]] int characterCount(const QString &text) const;
    Q_INVOKABLE [[nodiscard]] QString characterCountText(const QString &preview) const;
    // "" when there is no dimension text.
    Q_INVOKABLE [[nodiscard]] QString imageDimensionText(qint64 width, qint64 height) const;
    // The stored type string normalised: "text", "link", "file" or "image".
    Q_INVOKABLE [[nodiscard]] QString normalizedType(const QString &rawType) const;
    Q_INVOKABLE [[nodiscard]] QString typeSymbol(const QString &rawType) const;
    Q_INVOKABLE [[nodiscard]] QString typeLabel(
        const QString &rawType, const QVariant &rawSubType, bool showTextSubType) const;
    // An application's name, or "unknown_app" when it has none.
    Q_INVOKABLE [[nodiscard]] QString appName(const QVariant &name) const;
    Q_INVOKABLE [[nodiscard]] QString relativeAge(
        const QDateTime &timestamp, const QDateTime &now) const;
    // [{action, symbol, tint, label}] for a type (label in the chosen language) ("" or unknown:
    // text's list).
    Q_INVOKABLE [[nodiscard]] QVariantList actionButtons(
        const QString &rawType, bool isBookmarked) const;
    Q_INVOKABLE [[nodiscard]] QString homeShortenedPath(const QString &path) const;
    // An entry's accessible name and description (see ItemDisplay::accessibleName).
    Q_INVOKABLE [[nodiscard]] QString accessibleName(const QString &rawType, const QVariant &text,
        const QVariant &linkTitle, const QString &fileTitle, qint64 imageWidth,
        qint64 imageHeight) const;
    Q_INVOKABLE [[nodiscard]] QString accessibleDescription(
        const QVariantMap &metadata, const QDateTime &now) const;
    // The file URL of an absolute local path; empty for anything else.
    Q_INVOKABLE [[nodiscard]] QUrl fileUrl(const QString &path) const;
};
