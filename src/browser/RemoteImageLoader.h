#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class ImageCache;
class QNetworkAccessManager;

// What one preview-image fetch may take and how far its image is decoded.
struct RemoteImageLimits
{
    // Aborts when no data moves for this long (connecting included).
    std::chrono::milliseconds timeout { std::chrono::seconds(15) };
    // A larger body is no preview image: the transfer stops there.
    qint64 maxBodySize = 10 * 1024 * 1024;
    // Images are decoded just large enough to cover a square of this many
    // pixels: the largest thumbnail the link views draw (60 x 60) at twice
    // the pixel density. Smaller images keep their size.
    int coverSide = 120;
    // Decoding refuses images whose full-size pixels would need more.
    int allocationLimitMB = 64;
};

// How a fetch ended.
struct RemoteImageResult
{
    enum class Outcome {
        image, // `image` holds the decoded picture
        noImage, // the server's answer or the address gives no image: remembered
        loaderError, // no connection, timeout, cancelled: not remembered
    };
    Outcome outcome = Outcome::loaderError;
    QImage image;
};

// The image in `data`, decoded under the limits' allocation limit and scaled
// down (aspect kept) until its shorter side is `coverSide`. Null when the data
// is no image that can be decoded within the limit. Any thread.
[[nodiscard]] QImage decodeRemoteImage(const QByteArray &data, const RemoteImageLimits &limits);

// Whether `url` is an address preview images are fetched from: https with a
// host. Views of any other address fail at once.
[[nodiscard]] bool isFetchableImageAddress(const QUrl &url);

// Fetches one preview image. `url` must be the upgraded address. Only https
// addresses are requested, and a redirect is followed only to another https
// address; anything else gives noImage at once, without a request. The request
// carries a desktop browser's "User-Agent" and "Accept: image/*". Only a 2xx
// answer whose body decodes counts. Decoding runs on a worker thread. Must be
// started on the main thread and resumes there.
[[nodiscard]] QCoro::Task<RemoteImageResult> fetchRemoteImage(
    QUrl url, QNetworkAccessManager &network, RemoteImageLimits limits);

// Loads preview images into an ImageCache with one request per address at a
// time: every caller asking for an address whose load is under way joins it
// and is answered with the same result. A finished load stores its image in
// the cache, or marks the address failed when the answer gave no image (a
// loader error is not remembered). Loads are not cancelled when their callers
// go away: they still fill the cache. Main thread only.
class RemoteImageLoader : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const RemoteImageResult &)>;

    // Uses `network`, or the process's shared network access manager when it
    // is null.
    explicit RemoteImageLoader(ImageCache &cache, QNetworkAccessManager *network = nullptr,
        RemoteImageLimits limits = RemoteImageLimits(), QObject *parent = nullptr);
    ~RemoteImageLoader() override;

    // The loader the views use: over ImageCache::shared() and the shared
    // network access manager; owned by the application object.
    [[nodiscard]] static RemoteImageLoader &shared();

    [[nodiscard]] ImageCache &cache() const { return m_cache; }
    [[nodiscard]] const RemoteImageLimits &limits() const { return m_limits; }

    // Starts the load of `url` (an upgraded address) or joins the one under
    // way. `done` runs on the main thread once the load ends, unless
    // `context` is gone by then. It never runs before load() returns.
    void load(const QUrl &url, const QObject *context, Callback done);
    [[nodiscard]] bool isLoading(const QUrl &url) const { return m_pending.contains(url); }

private:
    struct Waiter
    {
        QPointer<const QObject> context;
        Callback done;
    };

    QCoro::Task<void> run(QUrl url);

    ImageCache &m_cache;
    QPointer<QNetworkAccessManager> m_network;
    bool m_usesSharedNetwork;
    RemoteImageLimits m_limits;
    QHash<QUrl, QList<Waiter>> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
