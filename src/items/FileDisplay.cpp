/*
 * Derives the texts and the preview path of a file entry in two layers. The functions of the
 * namespace take typed values, with the locale, home folder and current time passed in, and use an
 * empty optional for "nothing to show". The QML class below turns loose QML values into those
 * types through urlListFromVariant(), supplies the locale and home folder, and hands an empty
 * optional back as an invalid variant, which QML sees as undefined.
 */
#include "FileDisplay.h"

#include "ClipboardItemEntity.h"
#include "Formatting.h"
#include "ItemClock.h"
#include "ItemDisplay.h"
#include "Localization.h"

#include <QDir>
#include <QQmlEngine>

namespace FileDisplay {

namespace {
QString withoutTrailingSlashes(QString path)
{
    // The size test keeps the root: "///" ends as "/", not as an empty path.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

QString lastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf() gives -1, so the text is taken from 0 and a bare "notes.txt"
    // comes back whole.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString deletingLastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // Cutting "/a" at its slash would leave an empty text, so the root is named outright.
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

QString fileTitle(const std::optional<QList<QUrl>> &urls)
{
    if (urls && urls->size() == 1)
        return lastPathComponent(urls->first().path(QUrl::FullyDecoded));
    return localizedFormat(QStringLiteral("multiple_items_format"), urls ? int(urls->size()) : 0);
}

std::optional<QString> fileDirectoryPath(const std::optional<QList<QUrl>> &urls,
    const std::optional<QString> &filePath, const QString &homePath)
{
    // Only a missing list ends here; an empty one goes on to fileDisplayPath() with the stored
    // path.
    if (!urls)
        return std::nullopt;
    const QString folder = urls->size() == 1
        ? deletingLastPathComponent(urls->first().path(QUrl::FullyDecoded))
        : fileDisplayPath(urls, filePath);
    return ItemDisplay::homeShortenedPath(folder, homePath);
}

std::optional<QString> fileSizeText(qint64 bytes, const QLocale &locale)
{
    if (bytes < 1)
        return std::nullopt;
    return formattedByteCount(bytes, locale);
}

std::optional<QUrl> firstFileURL(const std::optional<QList<QUrl>> &urls)
{
    if (!urls || urls->isEmpty())
        return std::nullopt;
    return urls->first();
}

QString modifiedTimeText(
    const QDateTime &modified, const QDateTime &now, const QLocale &locale, bool card)
{
    const QString relative = relativeTimeString(modified, now, locale);
    return card ? relative : localizedFormat(QStringLiteral("file_modified_time_format"), relative);
}

std::optional<QList<QUrl>> urlListFromVariant(const QVariant &value)
{
    // Both undefined and null mean "no list". An empty list is a different answer: it comes back
    // as a list of size 0.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    QList<QUrl> urls;
    for (const QVariant &entry : value.toList()) {
        // The page model hands addresses over in their readable form, with
        // spaces and other characters unescaped ("Project Folder/"), so they
        // are read tolerantly: a strict reading would drop every file whose
        // name has a space.
        const QUrl url = entry.userType() == QMetaType::QUrl
            ? entry.toUrl()
            : QUrl(entry.toString(), QUrl::TolerantMode);
        // Dropped entries count nowhere later: of two entries with one empty, a single URL
        // remains, and the title is a file name instead of a count.
        if (url.isValid() && !url.isEmpty())
            urls.append(url);
    }
    return urls;
}

} // namespace FileDisplay

FileDisplayQml::FileDisplayQml(QObject *parent)
    : QObject(parent)
{
}

FileDisplayQml *FileDisplayQml::create(QQmlEngine *, QJSEngine *)
{
    // The engine takes ownership of what create() returns, so the object needs no parent.
    return new FileDisplayQml;
}

QString FileDisplayQml::title(const QVariant &fileURLs) const
{
    return FileDisplay::fileTitle(FileDisplay::urlListFromVariant(fileURLs));
}

QVariant FileDisplayQml::directoryPath(const QVariant &fileURLs, const QVariant &filePath) const
{
    // Keeps a missing stored path apart from an empty one.
    const std::optional<QString> stored = filePath.isValid() && !filePath.isNull()
        ? std::optional(filePath.toString())
        : std::nullopt;
    const auto path = FileDisplay::fileDirectoryPath(
        FileDisplay::urlListFromVariant(fileURLs), stored, QDir::homePath());
    return path ? QVariant(*path) : QVariant();
}

QVariant FileDisplayQml::sizeText(qint64 bytes) const
{
    const auto text = FileDisplay::fileSizeText(bytes, effectiveLocale());
    return text ? QVariant(*text) : QVariant();
}

QString FileDisplayQml::previewPath(const QVariant &fileURLs) const
{
    const auto url = FileDisplay::firstFileURL(FileDisplay::urlListFromVariant(fileURLs));
    if (!url || !url->isLocalFile())
        return {};
    return url->toLocalFile();
}

QString FileDisplayQml::modifiedTimeText(
    const QVariant &modified, const QDateTime &now, bool card) const
{
    if (!modified.isValid() || modified.isNull())
        return {};
    // A value that cannot be read as a date converts to an invalid one, which is answered like a
    // missing date.
    const QDateTime date = modified.toDateTime();
    if (!date.isValid())
        return {};
    return FileDisplay::modifiedTimeText(
        date, ItemClock::ageReference(date, now), effectiveLocale(), card);
}
