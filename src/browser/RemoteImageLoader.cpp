#include "RemoteImageLoader.h"

#include "ImageCache.h"

#include "NetworkAccess.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The request presents itself as a desktop browser: some image hosts answer
// other clients with an error page or a smaller picture.
constexpr char kUserAgent[] = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
                              "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
                              "Safari/605.1.15";

// Decoding gets two threads of its own: a page of link cards must not occupy
// the global pool, and each decode may briefly hold a large full-size image.
QThreadPool &decodePool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// Deletes its reply later, unless the reply is already gone (the manager
// takes its replies with it).
class ReplyHolder
{
public:
    explicit ReplyHolder(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    ~ReplyHolder()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    ReplyHolder(const ReplyHolder &) = delete;
    ReplyHolder &operator=(const ReplyHolder &) = delete;

    [[nodiscard]] QNetworkReply *get() const { return m_reply.data(); }
    QNetworkReply *operator->() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
};

bool isSuccess(const QVariant &status)
{
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

bool isRedirect(const QVariant &status)
{
    return status.isValid() && status.toInt() >= 300 && status.toInt() <= 399;
}

} // namespace

bool isFetchableImageAddress(const QUrl &url)
{
    return url.isValid() && !url.isRelative()
        && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty();
}

QImage decodeRemoteImage(const QByteArray &data, const RemoteImageLimits &limits)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAllocationLimit(limits.allocationLimitMB);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty() && limits.coverSide > 0) {
        const double scale = std::max(
            double(limits.coverSide) / size.width(), double(limits.coverSide) / size.height());
        if (scale < 1.0)
            reader.setScaledSize(QSize(std::max(1, qRound(size.width() * scale)),
                std::max(1, qRound(size.height() * scale))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Four bytes a pixel in the form the scene graph uploads as it is, so the
    // cache's cost is what the image really holds.
    image.convertTo(
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

QCoro::Task<RemoteImageResult> fetchRemoteImage(
    QUrl url, QNetworkAccessManager &network, RemoteImageLimits limits)
{
    using Outcome = RemoteImageResult::Outcome;
    // The network manager would also read local files, resources and data
    // addresses: only https is ever requested.
    if (!isFetchableImageAddress(url))
        co_return RemoteImageResult { Outcome::noImage, {} };

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", kUserAgent);
    request.setRawHeader("Accept", "image/*");
    request.setTransferTimeout(int(limits.timeout.count()));
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    ReplyHolder reply(network.get(request));
    // Connections below end with this object, so none can reach the
    // coroutine's frame once it is gone.
    QObject frameGuard;
    QByteArray body;
    // The answer cannot give an image: a redirect away from https, or a body
    // over the limit.
    bool refused = false;

    // Aborting from the event loop rather than inside a signal of the reply:
    // the abort resumes this coroutine, which may then end.
    const auto refuse = [&] {
        if (refused)
            return;
        refused = true;
        if (reply.get())
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(reply.get(), &QNetworkReply::redirected, &frameGuard, [&](const QUrl &target) {
        if (isFetchableImageAddress(target))
            Q_EMIT reply->redirectAllowed();
        else
            refuse();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &frameGuard, [&] {
        if (isRedirect(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute)))
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBodySize)
            refuse();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &frameGuard, [&] {
        if (refused || !reply->isOpen())
            return;
        // One byte more than fits tells a body of exactly the limit from a
        // longer one.
        body += reply->read(limits.maxBodySize - body.size() + 1);
        if (body.size() > limits.maxBodySize) {
            body.clear();
            refuse();
        }
    });

    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    if (!reply.get())
        co_return RemoteImageResult { Outcome::loaderError, {} };
    QObject::disconnect(reply.get(), nullptr, &frameGuard, nullptr);
    if (refused)
        co_return RemoteImageResult { Outcome::noImage, {} };
    if (!reply->isOpen())
        co_return RemoteImageResult { Outcome::loaderError, {} };
    body += reply->read(limits.maxBodySize - body.size() + 1);
    if (body.size() > limits.maxBodySize)
        co_return RemoteImageResult { Outcome::noImage, {} };

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !isSuccess(status))
        co_return RemoteImageResult { Outcome::noImage, {} };
    // No status at all (no answer), or an answer that broke off.
    if (!status.isValid() || reply->error() != QNetworkReply::NoError)
        co_return RemoteImageResult { Outcome::loaderError, {} };

    // (The future is made in a statement of its own: temporaries inside a
    // co_await expression are not reliably destroyed once by every compiler.)
    QFuture<QImage> decoding = QtConcurrent::run(&decodePool(),
        [data = std::move(body), limits] { return decodeRemoteImage(data, limits); });
    QImage image = co_await decoding;
    if (image.isNull())
        co_return RemoteImageResult { Outcome::noImage, {} };
    co_return RemoteImageResult { Outcome::image, std::move(image) };
}

RemoteImageLoader::RemoteImageLoader(
    ImageCache &cache, QNetworkAccessManager *network, RemoteImageLimits limits, QObject *parent)
    : QObject(parent)
    , m_cache(cache)
    , m_network(network)
    , m_usesSharedNetwork(network == nullptr)
    , m_limits(limits)
{
}

RemoteImageLoader::~RemoteImageLoader()
{
    *m_alive = false;
}

RemoteImageLoader &RemoteImageLoader::shared()
{
    Q_ASSERT(QCoreApplication::instance());
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    static QPointer<RemoteImageLoader> loader;
    if (!loader)
        loader = new RemoteImageLoader(
            ImageCache::shared(), nullptr, RemoteImageLimits(), QCoreApplication::instance());
    return *loader;
}

void RemoteImageLoader::load(const QUrl &url, const QObject *context, Callback done)
{
    auto found = m_pending.find(url);
    if (found != m_pending.end()) {
        found->append(Waiter { context, std::move(done) });
        return;
    }
    m_pending.insert(url, { Waiter { context, std::move(done) } });
    // Started from the event loop, so that no answer (not even the immediate
    // one for an address that is never requested) reaches a caller inside
    // load().
    QTimer::singleShot(0, this, [this, url] { run(url); });
}

QCoro::Task<void> RemoteImageLoader::run(QUrl url)
{
    const std::weak_ptr<bool> alive = m_alive;
    QNetworkAccessManager *network
        = m_usesSharedNetwork ? &sharedNetworkAccessManager() : m_network.data();
    RemoteImageResult result;
    if (network)
        result = co_await fetchRemoteImage(url, *network, m_limits);
    if (alive.expired())
        co_return;

    switch (result.outcome) {
    case RemoteImageResult::Outcome::image:
        m_cache.storeImage(result.image, url);
        break;
    case RemoteImageResult::Outcome::noImage:
        m_cache.markURLFailed(url);
        break;
    case RemoteImageResult::Outcome::loaderError:
        break;
    }
    const QList<Waiter> waiters = m_pending.take(url);
    for (const Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.done(result);
    }
}
