#pragma once

#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

// The text chunks (tEXt, uncompressed iTXt) of PNG bytes, by keyword.
[[nodiscard]] QHash<QString, QString> pngTextChunks(const QByteArray &bytes);

// What a file is, read with stat(2) (symbolic links followed).
struct FileProbe
{
    enum class Kind { missing, regular, directory, special };
    Kind kind = Kind::missing;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
};

// One request for a preview or an icon. Cancelling it drops the work if it
// has not started and the result if it has. `claim` hands the right to
// answer to exactly one side (the result or the cancellation).
class FilePreviewTicket
{
public:
    void cancel() { m_cancelled.store(true); }
    [[nodiscard]] bool isCancelled() const { return m_cancelled.load(); }
    [[nodiscard]] bool claim() { return !m_claimed.exchange(true); }

private:
    std::atomic_bool m_cancelled = false;
    std::atomic_bool m_claimed = false;
};

// The pictures of file entries, made without touching the disk on the main
// thread beyond a look-up of a file name's type:
// - previews: the freedesktop thumbnail cache (~/.cache/thumbnails/normal
//   and large, accepted only when its Thumb::URI and Thumb::MTime match the
//   file), else a scaled decode of a regular image file under a size cap;
//   worked out on a pool of two threads, kept in memory by path, size,
//   modification time and requested size;
// - icons: the theme's icon of the file's MIME type by name (folders have
//   the folder icon; special files such as FIFOs and devices, and files that
//   are gone, have the generic icon). Only stat(2) runs on the pool; the
//   theme look-up runs on the main thread.
// Nothing is ever opened that is not a regular file, and no thumbnailer is
// run or cache written.
class FilePreviewCache : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        // Larger files are not decoded (their icon shows).
        qint64 maxFileBytes = 64 * 1024 * 1024;
        // Nor are images with more pixels than this.
        qint64 maxPixels = 64 * 1024 * 1024;
    };

    // Called on the main thread with the picture, an empty image when there
    // is none; never called for a cancelled ticket.
    using Done = std::function<void(const QImage &)>;

    explicit FilePreviewCache(QObject *parent = nullptr);
    ~FilePreviewCache() override;

    // The application's cache (main thread), owned by the application object.
    static FilePreviewCache *shared();

    // Default: $XDG_CACHE_HOME/thumbnails.
    void setThumbnailRoot(const QString &root);
    [[nodiscard]] QString thumbnailRoot() const;
    void setLimits(const Limits &limits);
    [[nodiscard]] Limits limits() const;

    // `pixelSize` is the size drawn, in device pixels; previews cover it.
    // The ticket returned (the one given, or a new one) cancels the request.
    std::shared_ptr<FilePreviewTicket> requestPreview(const QString &path, const QSize &pixelSize,
        Done done, std::shared_ptr<FilePreviewTicket> ticket = {});
    // With a valid `fallbackTint`, a file the icon theme has no icon for
    // gets the project's folder or document symbol in that colour instead
    // of nothing, so a folder never looks like a document.
    std::shared_ptr<FilePreviewTicket> requestIcon(const QString &path, const QSize &pixelSize,
        Done done, std::shared_ptr<FilePreviewTicket> ticket = {},
        const QColor &fallbackTint = QColor());

    // The steps, callable from any thread but the icon's.
    [[nodiscard]] static FileProbe probe(const QString &path);
    [[nodiscard]] static QImage cachedThumbnail(const QString &thumbnailRoot, const QString &path,
        const FileProbe &probe, const QSize &pixelSize);
    [[nodiscard]] static QImage decodedImage(
        const QString &path, const FileProbe &probe, const QSize &pixelSize, const Limits &limits);
    // Main thread only (the icon theme is not thread-safe).
    [[nodiscard]] QImage iconImage(
        FileProbe::Kind kind, const QString &path, const QSize &pixelSize);
    // The theme icon names tried for a file, best first.
    [[nodiscard]] static QStringList iconNames(FileProbe::Kind kind, const QString &path);

    // Tests: image decodes started so far; a hook run at the start
    // of every job on the pool; the pool itself.
    [[nodiscard]] int decodeCount() const { return m_decodeCount.load(); }
    void setJobHookForTesting(std::function<void()> hook);
    void clearMemoryCache();
    [[nodiscard]] QThreadPool *pool() { return &m_pool; }

private:
    void runPreviewJob(const QString &path, const QSize &pixelSize,
        const std::shared_ptr<FilePreviewTicket> &ticket, const Done &done);
    void deliver(
        const std::shared_ptr<FilePreviewTicket> &ticket, const Done &done, const QImage &image);
    void runHook();

    QThreadPool m_pool;
    mutable QMutex m_mutex;
    QCache<QString, QImage> m_previews; // guarded by m_mutex; cost in KiB
    QString m_thumbnailRoot; // guarded by m_mutex
    Limits m_limits; // guarded by m_mutex
    std::function<void()> m_hook; // guarded by m_mutex
    std::atomic_int m_decodeCount = 0;
    QHash<QString, QImage> m_icons; // main thread
};
