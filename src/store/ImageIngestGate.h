#pragma once

#include <QByteArray>
#include <QFuture>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <optional>

// The image bytes a capture hands to the gate, as the clipboard offered them.
struct ImageIngestSource
{
    // PNG bytes offered by the clipboard owner, if any. Used unchanged as the
    // full-size file only when they really are a readable PNG; then only the
    // thumbnail is made from them, they are never re-encoded.
    std::optional<QByteArray> pngData;
    // Another encoded flavour of the same picture (TIFF, JPEG, GIF, BMP, ...),
    // used when there are no usable PNG bytes.
    QByteArray imageData;
};

struct ImageIngestResult
{
    bool decoded = false; // false: no picture could be read; nothing was written
    QSize pixelSize; // of the largest representation
    std::optional<QByteArray> thumbnail; // PNG, fitting the gate's thumbnail box
    std::optional<QString> storedPath; // the full-size file, when written
    // When the full-size file could not be written: its bytes, for a later
    // try, and why it failed (the system's reason).
    std::optional<QByteArray> unwrittenOriginal;
    QString writeFailure;
};

// Where thumbnails are made and full-size image files are written: one
// dedicated background thread shared by every capture of the run, so image
// captures are encoded and written one after another and never on the main
// thread. The gate touches only the bytes it is given and its folder; it
// never touches the store. Results arrive as futures; continue on the main
// thread before touching an entry.
class ImageIngestGate
{
public:
    explicit ImageIngestGate(QString storageURL, QSizeF thumbnailMaxSize = QSizeF(180, 180));
    ~ImageIngestGate(); // waits for the operation in progress
    ImageIngestGate(const ImageIngestGate &) = delete;
    ImageIngestGate &operator=(const ImageIngestGate &) = delete;

    [[nodiscard]] QString storageURL() const { return m_storageURL; }
    [[nodiscard]] QSizeF thumbnailMaxSize() const { return m_thumbnailMaxSize; }

    // PNG thumbnail of encoded image bytes; none when they cannot be decoded.
    [[nodiscard]] QFuture<std::optional<QByteArray>> makeThumbnail(QByteArray data);
    // Writes `data` atomically as the full-size file of entry `id`; its path,
    // or none when the folder or the file cannot be written.
    [[nodiscard]] QFuture<std::optional<QString>> saveOriginalImage(QByteArray data, QUuid id);
    // As saveOriginalImage, for a file that could not be written before:
    // none once it is written, else why not.
    [[nodiscard]] QFuture<std::optional<QString>> retryOriginalImage(QByteArray data, QUuid id);
    // The whole image step of one capture in one hop: decode (bounded by the
    // canvas the header announces, at most kImageMaxPixelCount pixels),
    // measure, make the thumbnail, write the full-size file (0600, in a 0700
    // folder). A picture that is refused or cannot be decoded is logged.
    [[nodiscard]] QFuture<ImageIngestResult> ingest(ImageIngestSource source, QUuid id);

    // The file name of the full-size image of entry `id`.
    [[nodiscard]] static QString originalImageFileName(QUuid id);

    // Synchronous bodies of the operations, run on the gate's thread.
    // `failure` receives why the file could not be written (logged too).
    [[nodiscard]] static std::optional<QString> writeOriginalImage(
        const QString &folder, const QByteArray &data, QUuid id, QString *failure = nullptr);
    [[nodiscard]] static ImageIngestResult runIngest(
        const ImageIngestSource &source, QUuid id, const QString &folder, QSizeF thumbnailMaxSize);

private:
    QString m_storageURL;
    QSizeF m_thumbnailMaxSize;
    QThreadPool m_pool;
};
