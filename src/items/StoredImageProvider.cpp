/*
 * Answers image requests in three hops that share one response object. A request creates the
 * response and posts the lookup to the application object's thread. The data source runs there,
 * and bytes it finds move on to a pool thread, which decodes them and finishes the response. The
 * sources in the second half supply the bytes from the shared store, and the installer gives each
 * of them to a provider of its own.
 */
#include "StoredImageProvider.h"

#include "ClipboardItemEntity.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QQmlEngine>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

namespace {

// The engine keeps a response until it reports finished, which every path
// below does exactly once.
class StoredImageResponse : public QQuickImageResponse
{
public:
    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

    void finish(const QImage &image, const QString &error)
    {
        // Both results are stored before the signal, since the engine reads the texture and the
        // error text in answer to it. Once it is emitted the engine may delete the response, so
        // nothing may touch the object afterwards.
        m_image = image;
        m_error = error;
        Q_EMIT finished();
    }

private:
    QImage m_image;
    QString m_error;
};

QImage decodeScaled(const QByteArray &bytes, const QSize &requestedSize)
{
    // The data goes in before the buffer is opened, because QBuffer ignores setData() while it is
    // open.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size normally comes from the image header, before any pixels are decoded. A format that
    // cannot tell it gives an invalid size, and the image is then decoded unscaled, as it is for a
    // request with a missing or zero side. For 800x600 stored and 100x100 requested, the scaled
    // size is 133x100.
    const QSize size = reader.size();
    if (size.isValid() && requestedSize.isValid() && !requestedSize.isEmpty()
        && (size.width() > requestedSize.width() || size.height() > requestedSize.height())) {
        // Scale so the requested box is covered (the views crop to fill).
        reader.setScaledSize(size.scaled(requestedSize, Qt::KeepAspectRatioByExpanding));
    }
    return reader.read();
}

} // namespace

StoredImageProvider::StoredImageProvider(DataSource source)
    : m_source(std::move(source))
{
}

QQuickImageResponse *StoredImageProvider::requestImageResponse(
    const QString &id, const QSize &requestedSize)
{
    auto *response = new StoredImageResponse;
    // An escaped id such as "a%20b" reaches the source as "a b".
    const QString key = QUrl::fromPercentEncoding(id.toUtf8());
    // The lambda takes a copy of the source instead of `this`, so a pending lookup does not depend
    // on the provider still existing.
    const DataSource source = m_source;
    // Queued even when the caller is already on the application's thread, so the lookup waits for
    // a later turn of that event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [response, source, key, id = id, requestedSize] {
            std::optional<QByteArray> bytes = source ? source(key) : std::nullopt;
            if (!bytes || bytes->isEmpty()) {
                // Nothing stored is no failure: an empty image, and the view
                // shows its placeholder without a warning.
                response->finish({}, QString());
                return;
            }
            QThreadPool::globalInstance()->start(
                [response, bytes = std::move(*bytes), requestedSize, id] {
                    const QImage image = decodeScaled(bytes, requestedSize);
                    response->finish(image,
                        image.isNull()
                            ? QStringLiteral("The stored image of %1 does not decode").arg(id)
                            : QString());
                });
        },
        Qt::QueuedConnection);
    return response;
}

StoredImageSources sharedStoreImageSources()
{
    StoredImageSources sources;
    sources.thumbnails = [](const QString &id) -> std::optional<QByteArray> {
        // Text that is no UUID parses to the null UUID and ends here without a query.
        const QUuid uuid = QUuid::fromString(id);
        if (uuid.isNull())
            return std::nullopt;
        // Only the bytes are kept: the entry need not stay in memory.
        auto fetched = sharedModelContainer().mainContext().fetchTransient(
            FetchDescriptor<ClipboardItemEntity>(
                Predicate::equal(QStringLiteral("id"), uuid), {}, 1));
        // A failed fetch and a fetch without a match both count as nothing stored.
        if (!fetched || fetched->isEmpty())
            return std::nullopt;
        return fetched->first()->imageThumbnail();
    };
    sources.appIcons = [](const QString &bundleId) -> std::optional<QByteArray> {
        if (bundleId.isEmpty())
            return std::nullopt;
        auto fetched
            = sharedModelContainer().mainContext().fetch(FetchDescriptor<SourceAppInfoEntity>(
                Predicate::equal(QStringLiteral("bundleIdentifier"), bundleId), {}, 1));
        if (!fetched || fetched->isEmpty())
            return std::nullopt;
        return fetched->first()->iconData();
    };
    return sources;
}

void installItemImageProviders(QQmlEngine *engine, const std::optional<StoredImageSources> &sources)
{
    if (!engine)
        return;
    // The fallback is built even when sources were given. That costs little, as the store is
    // reached only when one of its functions is called.
    const StoredImageSources chosen = sources.value_or(sharedStoreImageSources());
    // Each name is checked separately, so an engine that has one provider still gets the other.
    // Adding over an existing name would replace that provider; the engine owns those it is given.
    if (!engine->imageProvider(QStringLiteral("thumbnail")))
        engine->addImageProvider(
            QStringLiteral("thumbnail"), new StoredImageProvider(chosen.thumbnails));
    if (!engine->imageProvider(QStringLiteral("appicon")))
        engine->addImageProvider(
            QStringLiteral("appicon"), new StoredImageProvider(chosen.appIcons));
}
