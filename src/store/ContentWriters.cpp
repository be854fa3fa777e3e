#include "ContentWriters.h"

#include "ClipboardContentPolicy.h"
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "ImageIngestGate.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>
#include <utility>

namespace {

bool isTrimmable(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Where the text starts and ends without the white space and line breaks
// at either end.
std::pair<qsizetype, qsizetype> trimmedBounds(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmable(text.at(end - 1)))
        --end;
    return { begin, end };
}

// The string as the content policy wants it stored.
std::optional<QString> capturedString(const PasteboardSnapshot &pasteboard)
{
    std::optional<QString> text = pasteboard.string(NSPasteboardTypeString);
    if (text && ClipboardContentPolicy::shared().trimTextWhitespace())
        text = trimmedWhitespaceAndNewlines(*text);
    return text;
}

// A plain file-system path without a trailing slash (the root stays "/").
QString plainPath(const QUrl &url)
{
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString trimmedWhitespaceAndNewlines(const QString &text)
{
    const auto [begin, end] = trimmedBounds(text);
    return text.mid(begin, end - begin);
}

void trimWhitespaceAndNewlines(QString &text)
{
    const auto [begin, end] = trimmedBounds(text);
    if (begin == 0 && end == text.size())
        return;
    // Both shorten an unshared string where it lies.
    text.truncate(end);
    text.remove(0, begin);
}

bool writeTextContent(ClipboardItemEntity &item, const PasteboardSnapshot &pasteboard)
{
    const std::optional<QString> text = capturedString(pasteboard);
    item.setTextContent(text);

    // The label follows the bytes we keep: announced flavours that could not
    // be read must not make an entry "formatted", and HTML bytes must never
    // be labelled "rtf" (copy-back would hand them out as RTF).
    QStringList storedFlavours;
    std::optional<QByteArray> rich = pasteboard.data(NSPasteboardTypeRTF);
    if (rich) {
        storedFlavours.append(NSPasteboardTypeRTF);
    } else {
        rich = pasteboard.data(NSPasteboardTypeHTML);
        if (rich)
            storedFlavours.append(NSPasteboardTypeHTML);
    }
    if (rich)
        item.setTextRichContent(rich);

    if (!text && !rich)
        return false;

    const RichTextKind kind = richTextKind(storedFlavours);
    item.setTextSubType(rawValue(kind.subType));
    item.setTextSubTypeFormat(rawValue(kind.format));
    return true;
}

bool writeLinkContent(ClipboardItemEntity &item, const PasteboardSnapshot &pasteboard)
{
    const std::optional<QString> text = capturedString(pasteboard);
    item.setTextContent(text);
    if (!text || text->isEmpty())
        return false;
    // The same lenient parsing that classified the copy as a link, so a link
    // with, say, a space in its path is not lost between the two.
    const QUrl url(*text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool writeFileContent(ClipboardItemEntity &item, const PasteboardSnapshot &pasteboard)
{
    // Only local files: a web address offered as a URL object is not a file
    // and must never end up as a path.
    QList<QUrl> urls;
    for (const QUrl &url : pasteboard.urls()) {
        if (url.isValid() && url.isLocalFile())
            urls.append(url);
    }
    if (urls.isEmpty())
        return false;

    if (urls.size() == 1) {
        item.setFilePath(plainPath(urls.first()));
        const FileAttributes attributes = readFileAttributes(urls.first());
        if (attributes.size)
            item.setFileSizeBytes(*attributes.size);
        // A fresh entry has no date; set one only when there is one.
        if (attributes.modifiedAt)
            item.setFileModifiedAt(attributes.modifiedAt);
    } else {
        item.setFilePath(commonParentPath(urls));
    }

    QJsonArray addresses;
    for (const QUrl &url : std::as_const(urls))
        addresses.append(QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded)));
    item.setFileURLs(QJsonDocument(addresses).toJson(QJsonDocument::Compact));

    const std::optional<QString> path = item.filePath();
    return path && !path->isEmpty();
}

FileAttributes readFileAttributes(const QUrl &url)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return {};
    // The attributes of the item itself: a symbolic link gives its own size
    // and date, not its target's, and a broken link still has them.
    const QByteArray native = QFile::encodeName(path);
    struct stat own
    {
    };
    if (::lstat(native.constData(), &own) != 0)
        return {};
    // Whether it is a folder is asked through the link (a failed query
    // counts as not a folder): a link to a folder has no size either.
    struct stat target
    {
    };
    const bool isFolder = ::stat(native.constData(), &target) == 0 && S_ISDIR(target.st_mode);

    FileAttributes attributes;
    if (!isFolder && !S_ISDIR(own.st_mode))
        attributes.size = qint64(own.st_size);
    const qint64 msecs = qint64(own.st_mtim.tv_sec) * 1000 + own.st_mtim.tv_nsec / 1'000'000;
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(msecs);
    if (modified.isValid())
        attributes.modifiedAt = modified;
    return attributes;
}

bool imageIngestSucceeded(
    const std::optional<QByteArray> &thumbnail, const std::optional<QString> &storedPath)
{
    return thumbnail.has_value() || (storedPath && !storedPath->isEmpty());
}

QCoro::Task<bool> writeImageContent(ClipboardItemEntity &item, PasteboardSnapshot pasteboard,
    ClipboardService &service, std::optional<UnwrittenImageFile> *unwritten)
{
    if (!pasteboard.hasImageData())
        co_return false;

    ImageIngestSource source;
    source.pngData = pasteboard.pngData();
    for (const QString &type : pasteboard.types()) {
        if (type == NSPasteboardTypePNG)
            continue;
        if (const auto bytes = pasteboard.data(type); bytes
            && (type == NSPasteboardTypeTIFF || type == PasteboardTypeJPEG
                || type == PasteboardTypeGIF || type == PasteboardTypeBMP
                || type == PasteboardTypeHEIC)) {
            source.imageData = *bytes;
            break;
        }
    }

    // Decoding, measuring, scaling, encoding and writing all happen on the
    // gate; the entry is touched again only back on the main thread.
    const ImageIngestResult result
        = co_await service.imageIngestGate().ingest(std::move(source), item.id());
    if (!result.decoded)
        co_return false;

    item.setImageThumbnail(result.thumbnail);
    item.setOriginalImagePath(result.storedPath);
    if (unwritten && result.unwrittenOriginal) {
        item.setOriginalImagePath(QDir(service.imageIngestGate().storageURL())
                                      .filePath(ImageIngestGate::originalImageFileName(item.id())));
        *unwritten = UnwrittenImageFile { *result.unwrittenOriginal, result.writeFailure };
    }
    item.setImageWidth(result.pixelSize.width());
    item.setImageHeight(result.pixelSize.height());
    co_return imageIngestSucceeded(result.thumbnail, result.storedPath);
}
