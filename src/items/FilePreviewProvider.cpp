#include "FilePreviewProvider.h"

#include "FilePreviewCache.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickTextureFactory>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace {

// Answers exactly once: with the picture, or with nothing when the engine
// cancels it first. The engine deletes it after `finished`.
class FilePreviewResponse : public QQuickImageResponse
{
public:
    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    void cancel() override
    {
        auto ticket = m_ticket;
        if (!ticket)
            return;
        ticket->cancel();
        if (ticket->claim())
            Q_EMIT finished();
    }

    void setTicket(std::shared_ptr<FilePreviewTicket> ticket) { m_ticket = std::move(ticket); }

    // Main thread; the ticket says whether the response is still there.
    void finish(const QImage &image)
    {
        m_image = image;
        Q_EMIT finished();
    }

private:
    QImage m_image;
    std::shared_ptr<FilePreviewTicket> m_ticket;
};

} // namespace

FilePreviewProvider::FilePreviewProvider(Kind kind, FilePreviewCache *cache)
    : m_kind(kind)
    , m_cache(cache)
{
}

QQuickImageResponse *FilePreviewProvider::requestImageResponse(
    const QString &id, const QSize &requestedSize)
{
    auto *response = new FilePreviewResponse;
    // "<path, percent-encoded>[?tint=<colour>]": the tint of the symbol
    // drawn when the icon theme has no icon for the file.
    const qsizetype queryStart = id.indexOf(QLatin1Char('?'));
    const QString path
        = QUrl::fromPercentEncoding(id.left(queryStart < 0 ? id.size() : queryStart).toUtf8());
    const QColor fallbackTint = queryStart < 0
        ? QColor()
        : QColor::fromString(QUrlQuery(id.mid(queryStart + 1))
                                 .queryItemValue(QStringLiteral("tint"), QUrl::FullyDecoded));
    // The engine asks from its reader thread; the cache lives on the main
    // thread, which only hands the work to the pool (or, for icons, looks up
    // a theme icon by name).
    auto ticket = std::make_shared<FilePreviewTicket>();
    response->setTicket(ticket);
    const Kind kind = m_kind;
    QPointer<FilePreviewCache> cache = m_cache;
    const bool shared = !m_cache;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [response, ticket, path, requestedSize, kind, cache, shared, fallbackTint] {
            FilePreviewCache *target = shared ? FilePreviewCache::shared() : cache.data();
            auto answer = [response, ticket](const QImage &image) {
                if (ticket->claim())
                    response->finish(image);
            };
            if (ticket->isCancelled())
                return;
            if (!target || !path.startsWith(QLatin1Char('/'))) {
                answer({});
                return;
            }
            // The response's ticket is the request's: cancelling the one
            // cancels the other.
            if (kind == Kind::preview)
                target->requestPreview(path, requestedSize, answer, ticket);
            else
                target->requestIcon(path, requestedSize, answer, ticket, fallbackTint);
        },
        Qt::QueuedConnection);
    return response;
}

void installFilePreviewProviders(QQmlEngine *engine, FilePreviewCache *cache)
{
    if (!engine)
        return;
    if (!engine->imageProvider(QStringLiteral("filepreview")))
        engine->addImageProvider(QStringLiteral("filepreview"),
            new FilePreviewProvider(FilePreviewProvider::Kind::preview, cache));
    if (!engine->imageProvider(QStringLiteral("fileicon")))
        engine->addImageProvider(QStringLiteral("fileicon"),
            new FilePreviewProvider(FilePreviewProvider::Kind::icon, cache));
}
