/*
 * Makes file previews and icons without holding up the main thread with disk work. A preview job
 * probes the file, then tries the memory cache, the desktop's thumbnail folders and at last a
 * decode of the file itself. An icon job only probes on the pool and finishes on the main thread,
 * where icon themes can be used. Results return as queued calls, and the ticket is tested between
 * the stages, so a cancelled request ends without its callback. The mutex guards the preview
 * cache, thumbnail root, limits and hook, and is not held during disk work.
 */
#include "FilePreviewCache.h"

#include "SymbolImageProvider.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <sys/stat.h>

namespace {

// Thumbnail files are small PNGs; anything larger is not one.
constexpr int thumbnailAllocationLimitMiB = 16;

// Size and modification time are part of the key, so a changed file misses its old preview without
// any explicit removal. The pixel size is there because one file can be shown at several sizes.
QString previewKey(const QString &path, const FileProbe &probe, const QSize &pixelSize)
{
    return QStringLiteral("%1\n%2\n%3.%4\n%5x%6")
        .arg(path)
        .arg(probe.size)
        .arg(probe.modifiedSeconds)
        .arg(probe.modifiedNanoseconds)
        .arg(pixelSize.width())
        .arg(pixelSize.height());
}

// The image scaled down, aspect kept, so that it still covers `pixelSize`.
QImage coveringAtMost(const QImage &image, const QSize &pixelSize)
{
    if (image.isNull() || !pixelSize.isValid() || pixelSize.isEmpty())
        return image;
    // For a 100x100 request a 400x200 image becomes 200x100. An 80x40 image would have to grow to
    // 200x100, so it is returned as it is.
    const QSize covering = image.size().scaled(pixelSize, Qt::KeepAspectRatioByExpanding);
    if (covering.width() >= image.width())
        return image;
    return image.scaled(covering, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// Walks the chunks of a PNG and collects its text entries by keyword; a repeated keyword keeps the
// last text. Checksums are not compared, and other data gives an empty result.
QHash<QString, QString> pngTextChunks(const QByteArray &bytes)
{
    QHash<QString, QString> texts;
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature))
        return texts;
    qsizetype at = signature.size();
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum: 12 bytes besides
    // the data.
    while (at + 12 <= bytes.size()) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
        const quint32 length
            = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        const QByteArray type = bytes.mid(at + 4, 4);
        // The loop condition keeps the right side from going negative, and subtracting there
        // avoids adding an untested length to the position. A chunk that claims more than is left
        // ends the walk; texts found before it are kept.
        if (qsizetype(length) > bytes.size() - at - 12)
            break;
        const QByteArray data = bytes.mid(at + 8, length);
        if (type == "IEND")
            break;
        const qsizetype nul = data.indexOf('\0');
        if (type == "tEXt" && nul > 0) {
            texts.insert(
                QString::fromLatin1(data.left(nul)), QString::fromLatin1(data.mid(nul + 1)));
        } else if (type == "iTXt" && nul > 0 && nul + 2 < data.size() && data.at(nul + 1) == 0) {
            // Uncompressed international text: language and translated
            // keyword precede the UTF-8 text.
            const qsizetype language = data.indexOf('\0', nul + 3);
            // With the keyword "Title" its NUL is at 5 and the two compression bytes at 6 and 7.
            // If language and translated keyword are both empty, their NULs are at 8 and 9, and
            // the text starts at 10.
            const qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
            if (translated > 0)
                texts.insert(QString::fromLatin1(data.left(nul)),
                    QString::fromUtf8(data.mid(translated + 1)));
        }
        // The first chunk starts at 8; with its 13 bytes of data the next one starts at 8 + 25 =
        // 33.
        at += 12 + qsizetype(length);
    }
    return texts;
}

// The cache limit is in KiB, the unit in which runPreviewJob() states its costs, so it comes to 64
// MiB.
FilePreviewCache::FilePreviewCache(QObject *parent)
    : QObject(parent)
    , m_previews(64 * 1024)
{
    m_pool.setMaxThreadCount(2);
    m_pool.setObjectName(QStringLiteral("FilePreviewPool"));
    m_thumbnailRoot = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/thumbnails");
}

FilePreviewCache::~FilePreviewCache()
{
    // Jobs use this object through a plain pointer. Those still waiting are dropped, without a
    // callback, and the running ones must end before the members go.
    m_pool.clear();
    m_pool.waitForDone();
}

FilePreviewCache *FilePreviewCache::shared()
{
    static QPointer<FilePreviewCache> instance;
    if (!instance)
        instance = new FilePreviewCache(QCoreApplication::instance());
    return instance;
}

void FilePreviewCache::setThumbnailRoot(const QString &root)
{
    QMutexLocker lock(&m_mutex);
    m_thumbnailRoot = root;
    // Kept previews may come from thumbnails under the old root.
    m_previews.clear();
}

QString FilePreviewCache::thumbnailRoot() const
{
    QMutexLocker lock(&m_mutex);
    return m_thumbnailRoot;
}

void FilePreviewCache::setLimits(const Limits &limits)
{
    QMutexLocker lock(&m_mutex);
    m_limits = limits;
    // Empty results are cached too, so a file refused under the old limits would otherwise stay
    // without a preview.
    m_previews.clear();
}

FilePreviewCache::Limits FilePreviewCache::limits() const
{
    QMutexLocker lock(&m_mutex);
    return m_limits;
}

void FilePreviewCache::setJobHookForTesting(std::function<void()> hook)
{
    QMutexLocker lock(&m_mutex);
    m_hook = std::move(hook);
}

void FilePreviewCache::clearMemoryCache()
{
    QMutexLocker lock(&m_mutex);
    m_previews.clear();
}

void FilePreviewCache::runHook()
{
    // Copied under the lock but called outside it, so a hook may block or call the locking methods
    // without a deadlock.
    std::function<void()> hook;
    {
        QMutexLocker lock(&m_mutex);
        hook = m_hook;
    }
    if (hook)
        hook();
}

FileProbe FilePreviewCache::probe(const QString &path)
{
    FileProbe result;
    if (path.isEmpty())
        return result;
    struct stat info
    {
    };
    // stat() follows symbolic links: a link to a picture counts as a regular file, and a broken
    // link fails like a missing path.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return result;
    if (S_ISREG(info.st_mode))
        result.kind = FileProbe::Kind::regular;
    else if (S_ISDIR(info.st_mode))
        result.kind = FileProbe::Kind::directory;
    else
        result.kind = FileProbe::Kind::special;
    result.size = qint64(info.st_size);
    result.modifiedSeconds = qint64(info.st_mtim.tv_sec);
    result.modifiedNanoseconds = qint64(info.st_mtim.tv_nsec);
    return result;
}

QImage FilePreviewCache::cachedThumbnail(const QString &thumbnailRoot, const QString &path,
    const FileProbe &probe, const QSize &pixelSize)
{
    if (probe.kind != FileProbe::Kind::regular || thumbnailRoot.isEmpty())
        return {};
    // Thumbnails are found by the MD5 of the encoded file address, so a space must be hashed as
    // "%20" to reach the name that other programs wrote.
    const QUrl fileUrl = QUrl::fromLocalFile(path);
    const QByteArray uri = fileUrl.toEncoded();
    const QString name
        = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex())
        + QStringLiteral(".png");
    // The size that covers the request first: normal is 128, large 256.
    const bool wantsLarge = qMax(pixelSize.width(), pixelSize.height()) > 128;
    const QStringList folders = wantsLarge
        ? QStringList { QStringLiteral("large"), QStringLiteral("normal") }
        : QStringList { QStringLiteral("normal"), QStringLiteral("large") };
    for (const QString &folder : folders) {
        const QString thumbnailPath
            = thumbnailRoot + QLatin1Char('/') + folder + QLatin1Char('/') + name;
        // Probed before opening, because opening something like a named pipe could block the job.
        if (FilePreviewCache::probe(thumbnailPath).kind != FileProbe::Kind::regular)
            continue;
        QFile file(thumbnailPath);
        if (file.size() > qint64(thumbnailAllocationLimitMiB) * 1024 * 1024
            || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Qt's image reader splits text keys at ':', which "Thumb::URI" has.
        const QHash<QString, QString> texts = pngTextChunks(bytes);
        const QString thumbUri = texts.value(QStringLiteral("Thumb::URI"));
        const QString thumbMTime = texts.value(QStringLiteral("Thumb::MTime"));
        // The same address can be written with different escapes, so a thumbnail is refused only
        // when the parsed URLs differ as well.
        if (thumbUri.toUtf8() != uri && QUrl(thumbUri) != fileUrl)
            continue;
        bool ok = false;
        const qint64 mtime = thumbMTime.toLongLong(&ok);
        // The thumbnail must belong to the file's present state. Whole seconds are compared; a
        // missing or unreadable time counts as stale.
        if (!ok || mtime != probe.modifiedSeconds)
            continue;
        const QImage image = QImage::fromData(bytes, "png");
        // A damaged PNG does not end the search; the other folder is still tried.
        if (!image.isNull())
            return coveringAtMost(image, pixelSize);
    }
    return {};
}

QImage FilePreviewCache::decodedImage(
    const QString &path, const FileProbe &probe, const QSize &pixelSize, const Limits &limits)
{
    if (probe.kind != FileProbe::Kind::regular || probe.size <= 0
        || probe.size > limits.maxFileBytes)
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The limit is in MiB at 4 bytes a pixel, plus one for the rounding down, and at most 1024. A
    // limit of 50,000,000 pixels gives 190 + 1 = 191.
    reader.setAllocationLimit(int(qMin<qint64>(limits.maxPixels * 4 / (1024 * 1024) + 1, 1024)));
    if (!reader.canRead())
        return {};
    QSize size = reader.size();
    // The size is asked for before the pixels are decoded, so an oversized image costs little. An
    // image that cannot tell its size is refused. The product is 64-bit, since 100000 x 100000
    // would overflow an int.
    if (!size.isValid() || size.isEmpty()
        || qint64(size.width()) * size.height() > limits.maxPixels)
        return {};
    if (pixelSize.isValid() && !pixelSize.isEmpty()) {
        // The scaled size applies before the orientation is applied.
        QSize target = pixelSize;
        // This bit is set for each quarter turn, 270 degrees included. For a 100x200 request the
        // target becomes 200x100; a stored 4000x3000 image is then read as 200x150 and turned to
        // 150x200, which covers the request.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            target.transpose();
        const QSize covering = size.scaled(target, Qt::KeepAspectRatioByExpanding);
        if (covering.width() < size.width())
            reader.setScaledSize(covering);
    }
    return reader.read();
}

// Lists theme icon names from the most specific to the most general, for iconImage() to try in
// order.
QStringList FilePreviewCache::iconNames(FileProbe::Kind kind, const QString &path)
{
    static const QMimeDatabase database;
    QMimeType type;
    switch (kind) {
    case FileProbe::Kind::directory:
        type = database.mimeTypeForName(QStringLiteral("inode/directory"));
        break;
    case FileProbe::Kind::regular:
        // By name only: reading the file here would be a second round trip
        // to a possibly slow disk for nothing the icon needs.
        type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        break;
    case FileProbe::Kind::special:
    case FileProbe::Kind::missing:
        type = database.mimeTypeForName(QStringLiteral("application/octet-stream"));
        break;
    }
    QStringList names;
    if (type.isValid()) {
        names << type.iconName() << type.genericIconName();
    }
    if (kind == FileProbe::Kind::directory)
        names << QStringLiteral("folder");
    names << QStringLiteral("application-x-generic") << QStringLiteral("text-x-generic")
          << QStringLiteral("unknown");
    names.removeAll(QString());
    // The first of equal names stays, so the order of preference holds: a plain text file already
    // has "text-x-generic" from its type, and the later fallback goes.
    names.removeDuplicates();
    return names;
}

QImage FilePreviewCache::iconImage(
    FileProbe::Kind kind, const QString &path, const QSize &pixelSize)
{
    // QPixmap and icon themes belong to the main thread, and m_icons is used here without a lock.
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Icons are square and fit the shorter side, but are at least 16: 48x32 gives 32, an empty
    // size gives 16.
    const int side = qMax(16, qMin(pixelSize.width(), pixelSize.height()));
    for (const QString &name : iconNames(kind, path)) {
        const QString key = name + QLatin1Char('@') + QString::number(side);
        const auto cached = m_icons.constFind(key);
        if (cached != m_icons.constEnd()) {
            // A null entry records that the theme lacks this name, so the next name is tried
            // without asking the theme again.
            if (!cached->isNull())
                return *cached;
            continue;
        }
        const QIcon icon = QIcon::fromTheme(name);
        QImage image;
        if (!icon.isNull())
            image = icon.pixmap(QSize(side, side)).toImage();
        m_icons.insert(key, image);
        if (!image.isNull())
            return image;
    }
    return {};
}

std::shared_ptr<FilePreviewTicket> FilePreviewCache::requestPreview(const QString &path,
    const QSize &pixelSize, Done done, std::shared_ptr<FilePreviewTicket> ticket)
{
    // A caller can pass one ticket to several requests and cancel them together.
    if (!ticket)
        ticket = std::make_shared<FilePreviewTicket>();
    m_pool.start([this, path, pixelSize, ticket, done = std::move(done)] {
        runPreviewJob(path, pixelSize, ticket, done);
    });
    return ticket;
}

void FilePreviewCache::runPreviewJob(const QString &path, const QSize &pixelSize,
    const std::shared_ptr<FilePreviewTicket> &ticket, const Done &done)
{
    if (ticket->isCancelled())
        return;
    runHook();
    if (ticket->isCancelled())
        return;
    const FileProbe file = probe(path);
    if (file.kind != FileProbe::Kind::regular) {
        // Folders, special files and missing paths are answered with a null image, so the caller
        // is not left waiting.
        deliver(ticket, done, {});
        return;
    }
    const QString key = previewKey(path, file, pixelSize);
    QString root;
    Limits limits;
    {
        QMutexLocker lock(&m_mutex);
        if (const QImage *cached = m_previews.object(key)) {
            // The cache may delete its entry once the lock is released, so the image is copied
            // first; the copy shares the pixels.
            const QImage image = *cached;
            lock.unlock();
            deliver(ticket, done, image);
            return;
        }
        root = m_thumbnailRoot;
        limits = m_limits;
    }
    QImage image = cachedThumbnail(root, path, file, pixelSize);
    if (image.isNull()) {
        // The thumbnail search may have taken a while; a request cancelled meanwhile is spared the
        // decode, the costliest step.
        if (ticket->isCancelled())
            return;
        ++m_decodeCount;
        image = decodedImage(path, file, pixelSize, limits);
    }
    {
        QMutexLocker lock(&m_mutex);
        // The cache owns the new image and may drop it at once if it exceeds the whole limit, so
        // the local copy is delivered. The cost is at least 1, which also covers the null image of
        // a failed decode; that is kept so the file is not tried again until it changes. A 256x256
        // image at 4 bytes a pixel costs 256.
        m_previews.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    deliver(ticket, done, image);
}

std::shared_ptr<FilePreviewTicket> FilePreviewCache::requestIcon(const QString &path,
    const QSize &pixelSize, Done done, std::shared_ptr<FilePreviewTicket> ticket,
    const QColor &fallbackTint)
{
    if (!ticket)
        ticket = std::make_shared<FilePreviewTicket>();
    // Icons go ahead of decodes: they are one stat(2) each and the view
    // shows them while the previews are made.
    m_pool.start(
        [this, path, pixelSize, ticket, fallbackTint, done = std::move(done)] {
            if (ticket->isCancelled())
                return;
            runHook();
            if (ticket->isCancelled())
                return;
            const FileProbe::Kind kind = probe(path).kind;
            // Only the kind travels to this object's thread; the theme lookup has to happen there.
            QMetaObject::invokeMethod(
                this,
                [this, kind, path, pixelSize, ticket, fallbackTint, done] {
                    if (ticket->isCancelled())
                        return;
                    QImage image = iconImage(kind, path, pixelSize);
                    // Without a theme icon a symbol is drawn in the given tint. With no valid tint
                    // the callback receives the null image.
                    if (image.isNull() && fallbackTint.isValid()) {
                        const int side = qMax(16, qMin(pixelSize.width(), pixelSize.height()));
                        image = SymbolImageProvider::renderSymbol(kind == FileProbe::Kind::directory
                                ? QStringLiteral("folder")
                                : QStringLiteral("doc.fill"),
                            fallbackTint, QSize(side, side));
                    }
                    done(image);
                },
                Qt::QueuedConnection);
        },
        1);
    return ticket;
}

void FilePreviewCache::deliver(
    const std::shared_ptr<FilePreviewTicket> &ticket, const Done &done, const QImage &image)
{
    if (ticket->isCancelled())
        return;
    QMetaObject::invokeMethod(
        this,
        [ticket, done, image] {
            // Tested again because the ticket may be cancelled while the call waits in the event
            // queue; the test above only saves queueing it.
            if (!ticket->isCancelled())
                done(image);
        },
        Qt::QueuedConnection);
}
