#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QUrl>
#include <list>

// The process-wide in-memory cache of remote preview images, with the set of
// addresses known to give no image. Nothing is written anywhere; both are lost
// when the application quits.
//
// Images are evicted least recently used first when more than `countLimit`
// are held or their byte sizes add up to more than `totalCostLimit`; each
// image's cost is its size in bytes. The failed set never holds more than
// `failedURLLimit` addresses: the insertion that would exceed it starts a new
// set. Every member takes the lock once and releases it before returning, so
// the cache may be read from any thread (the image provider reads it from
// Qt Quick's loader threads).
class ImageCache
{
public:
    static constexpr int countLimit = 100;
    static constexpr qint64 totalCostLimit = 52'428'800; // 50 MiB
    static constexpr int failedURLLimit = 200;

    ImageCache() = default;
    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;

    // The one instance of the process, created on first use and never
    // released.
    [[nodiscard]] static ImageCache &shared();

    // The image stored for the address (and now the most recently used one),
    // or a null image.
    [[nodiscard]] QImage cachedImage(const QUrl &url);
    [[nodiscard]] bool hasFailed(const QUrl &url) const;
    // Stores (or replaces) the image of the address. A null image, or one
    // larger than the whole cost limit, is not stored.
    void storeImage(const QImage &image, const QUrl &url);
    void markURLFailed(const QUrl &url);

    [[nodiscard]] int count() const;
    [[nodiscard]] qint64 totalCost() const;
    [[nodiscard]] int failedCount() const;

private:
    struct Entry
    {
        QUrl url;
        QImage image;
        qint64 cost = 0;
    };
    using Entries = std::list<Entry>; // most recently used first

    void evictLocked();

    mutable QMutex m_lock;
    Entries m_entries;
    QHash<QUrl, Entries::iterator> m_index;
    qint64 m_totalCost = 0;
    QSet<QUrl> m_failedURLs;
};
