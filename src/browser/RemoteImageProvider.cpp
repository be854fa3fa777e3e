#include "RemoteImageProvider.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>

namespace {

struct Held
{
    QImage image;
    int holds = 0;
};

struct Registry
{
    QMutex lock;
    QHash<QString, Held> images;
};

Registry &registry()
{
    // Never deleted, so a late call during shutdown still finds a live mutex and table.
    static Registry *const instance = new Registry;
    return *instance;
}

// A key made only of hex digits: the image address itself, with its query
// and fragment, would not survive as the path of an image:// address.
QString keyFor(const QUrl &url)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex());
}

QString keyOf(const QUrl &source)
{
    // The path starts with a slash; dropping it gives back the key that hold() put there.
    return source.path().mid(1);
}

} // namespace

RemoteImageProvider::RemoteImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage RemoteImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    Q_UNUSED(requestedSize); // held images are already decoded at display size
    Registry &held = registry();
    QImage image;
    {
        const QMutexLocker locker(&held.lock);
        // An unknown or already released key gives a null image. Copying a QImage only shares its
        // pixels, so the lock is held briefly.
        image = held.images.value(id).image;
    }
    if (size)
        *size = image.size();
    return image;
}

QUrl RemoteImageProvider::hold(const QUrl &url, const QImage &image)
{
    const QString key = keyFor(url);
    Registry &held = registry();
    {
        const QMutexLocker locker(&held.lock);
        Held &entry = held.images[key];
        // A new entry starts at 0 holds, so only the first hold stores its image; later ones just
        // raise the count.
        if (entry.holds++ == 0)
            entry.image = image;
    }
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(providerId), key));
}

void RemoteImageProvider::release(const QUrl &source)
{
    const QString key = keyOf(source);
    Registry &held = registry();
    const QMutexLocker locker(&held.lock);
    const auto found = held.images.find(key);
    // After two holds the first release leaves 1 and the second reaches 0 and erases. An unknown
    // key is ignored.
    if (found != held.images.end() && --found->holds <= 0)
        held.images.erase(found);
}

int RemoteImageProvider::heldCount()
{
    Registry &held = registry();
    const QMutexLocker locker(&held.lock);
    return int(held.images.size());
}

void installRemoteImageProvider(QQmlEngine &engine)
{
    const QString id = QLatin1String(RemoteImageProvider::providerId);
    // The engine takes ownership of the provider.
    if (!engine.imageProvider(id))
        engine.addImageProvider(id, new RemoteImageProvider);
}
