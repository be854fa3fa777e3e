/*
 * Keeps images in a list ordered by last use, with a hash from address to list position, so lookup
 * and eviction never walk the list. Storing adds at the front, then trims from the back. List,
 * hash and cost total change together under one lock; storing an image leaves the failed set
 * alone.
 */
#include "ImageCache.h"

#include <QMutexLocker>

ImageCache &ImageCache::shared()
{
    // A function-local static: initialised once, thread-safely, and never
    // destroyed before the end of the process.
    static ImageCache *const instance = new ImageCache;
    return *instance;
}

QImage ImageCache::cachedImage(const QUrl &url)
{
    const QMutexLocker locker(&m_lock);
    const auto found = m_index.constFind(url);
    if (found == m_index.cend())
        return {};
    // Splicing relinks the node, so the iterator in the index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, *found);
    return (*found)->image;
}

bool ImageCache::hasFailed(const QUrl &url) const
{
    const QMutexLocker locker(&m_lock);
    return m_failedURLs.contains(url);
}

void ImageCache::storeImage(const QImage &image, const QUrl &url)
{
    const qint64 cost = image.sizeInBytes();
    const QMutexLocker locker(&m_lock);
    // The old entry goes first, so a null or oversized image also drops what was held.
    if (const auto found = m_index.constFind(url); found != m_index.cend()) {
        m_totalCost -= (*found)->cost;
        m_entries.erase(*found);
        m_index.erase(found);
    }
    if (image.isNull() || cost > totalCostLimit)
        return;
    m_entries.push_front(Entry { url, image, cost });
    m_index.insert(url, m_entries.begin());
    m_totalCost += cost;
    evictLocked();
}

void ImageCache::markURLFailed(const QUrl &url)
{
    const QMutexLocker locker(&m_lock);
    // At 200 addresses, even a repeated one empties the set first.
    if (m_failedURLs.size() >= failedURLLimit)
        m_failedURLs.clear();
    m_failedURLs.insert(url);
}

int ImageCache::count() const
{
    const QMutexLocker locker(&m_lock);
    return int(m_entries.size());
}

qint64 ImageCache::totalCost() const
{
    const QMutexLocker locker(&m_lock);
    return m_totalCost;
}

int ImageCache::failedCount() const
{
    const QMutexLocker locker(&m_lock);
    return int(m_failedURLs.size());
}

// Callers hold m_lock, which is not recursive.
void ImageCache::evictLocked()
{
    while (!m_entries.empty()
        && (m_entries.size() > std::size_t(countLimit) || m_totalCost > totalCostLimit)) {
        const Entry &oldest = m_entries.back();
        m_totalCost -= oldest.cost;
        // Uses the entry's address, so it must precede pop_back().
        m_index.remove(oldest.url);
        m_entries.pop_back();
    }
}
