/*
 * Finds the frontmost application and packs its identifier, name and PNG icon into a
 * DetectedAppInfo. detect() tries the icon cache first, then the desktop entry index, then the
 * placeholder. The workspace and the cache are static objects shared by all calls with no lock, so
 * calls belong on one thread. Only icons that loadIcon() returns enter the cache, keyed by bundle
 * identifier.
 */
#include "SourceAppDetector.h"

#include "DesktopEntryIndex.h"
#include "FrontmostApplication.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <utility>

namespace {

struct CachedIcon
{
    QString bundleId;
    QImage icon;
};

struct Workspace
{
    FrontmostApplication *frontmost = nullptr;
    DesktopEntryIndex *index = nullptr;

    // A null pointer selects the system instance at each call, so a default-constructed Workspace
    // already works.
    FrontmostApplication &frontmostApplication() const
    {
        return frontmost ? *frontmost : FrontmostApplication::system();
    }
    DesktopEntryIndex &entries() const { return index ? *index : DesktopEntryIndex::system(); }
};

Workspace &workspace()
{
    static Workspace instance;
    return instance;
}

// Oldest use first, most recent last.
QList<CachedIcon> &iconCache()
{
    static QList<CachedIcon> cache;
    return cache;
}

// A hit moves the entry to the most recent end.
std::optional<QImage> cachedIcon(const QString &bundleId)
{
    QList<CachedIcon> &cache = iconCache();
    for (qsizetype i = 0; i < cache.size(); ++i) {
        if (cache.at(i).bundleId == bundleId) {
            // The position in the list is the only record of recency: with a, b, c cached, a hit
            // on a leaves b, c, a, and b is the next to go.
            CachedIcon entry = cache.takeAt(i);
            QImage icon = entry.icon;
            cache.append(std::move(entry));
            return icon;
        }
    }
    return std::nullopt;
}

// Only called after a miss, so it does not look for the identifier.
void storeIcon(const QString &bundleId, const QImage &icon)
{
    QList<CachedIcon> &cache = iconCache();
    // Evicting before the append keeps the list within its capacity: with 20 entries the first
    // leaves and the new one becomes the twentieth.
    if (cache.size() >= SourceAppDetector::iconCacheCapacity)
        cache.removeFirst();
    cache.append({ bundleId, icon });
}

// None when the application cannot be located.
std::optional<QImage> loadIcon(const QString &bundleId)
{
    const DesktopEntryIndex &index = workspace().entries();
    const std::optional<DesktopEntry> entry = index.entry(bundleId);
    if (!entry)
        return std::nullopt;
    QImage icon
        = drawnAtSize(index.icon(*entry, SourceAppDetector::iconSize), SourceAppDetector::iconSize);
    if (icon.isNull())
        icon = SourceAppDetector::placeholderIcon(); // located, but neither its icon nor a generic
                                                     // one exists
    if (icon.isNull()) {
        // A blank image keeps the result non-null, so a located application is still cached and
        // not looked up at every copy.
        icon = QImage(SourceAppDetector::iconSize, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
    }
    return icon;
}

std::optional<QByteArray> pngData(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which must therefore outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

} // namespace

QImage SourceAppDetector::placeholderIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/symbols/app.dashed.svg"));
    if (!renderer.isValid())
        return {};
    QImage image(iconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), iconSize));
    // Painting has to end before the image is changed and returned, or the painter would still be
    // active on it.
    painter.end();
    image.setText(QStringLiteral("Description"), QStringLiteral("Unknown App"));
    return image;
}

std::optional<DetectedAppInfo> SourceAppDetector::detect()
{
    const std::optional<RunningApplicationInfo> app
        = workspace().frontmostApplication().frontmostApplication();
    if (!app)
        return std::nullopt;

    DetectedAppInfo info;
    info.bundleIdentifier = app->bundleIdentifier;
    // Without a localized name the last path component serves: "/opt/foo/bar" gives "bar".
    if (app->localizedName)
        info.appName = app->localizedName;
    else if (app->bundlePath)
        info.appName = QFileInfo(*app->bundlePath).fileName();

    // The identifier is the key for both the cache and the index, so without one no icon is set.
    if (app->bundleIdentifier) {
        const QString &bundleId = *app->bundleIdentifier;
        QImage icon;
        if (std::optional<QImage> cached = cachedIcon(bundleId)) {
            icon = std::move(*cached);
        } else if (std::optional<QImage> loaded = loadIcon(bundleId)) {
            icon = std::move(*loaded);
            storeIcon(bundleId, icon);
        } else {
            icon = placeholderIcon();
        }
        info.iconData = pngData(icon);
    }
    return info;
}

void SourceAppDetector::setWorkspaceForTesting(
    FrontmostApplication *frontmost, DesktopEntryIndex *index)
{
    // Only the pointers are kept, so both objects must live until they are replaced or reset.
    // Cached icons stay.
    workspace() = { frontmost, index };
}

void SourceAppDetector::resetForTesting()
{
    workspace() = {};
    // Otherwise icons loaded through a test's workspace would still be served afterwards.
    iconCache().clear();
}

QStringList SourceAppDetector::cachedBundleIdsForTesting()
{
    QStringList ids;
    for (const CachedIcon &entry : std::as_const(iconCache()))
        ids.append(entry.bundleId);
    return ids;
}
