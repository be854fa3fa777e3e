#pragma once

#include "HTMLMetadataParser.h"
#include "LinkPageMetadata.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>

class ClipboardItemEntity;
class ModelContext;
class QNetworkAccessManager;

// How long and how much a page fetch may take.
struct LinkFetchLimits
{
    // Aborts when no data moves for this long (connecting included).
    std::chrono::milliseconds idleTimeout { std::chrono::seconds(10) };
    // Aborts however steadily the data trickles in.
    std::chrono::milliseconds overallDeadline { std::chrono::seconds(30) };
    qsizetype maxBodySize = 8 * 1024 * 1024;
};

// Fetches one link's page and reads its metadata. A fetcher is made for one
// fetch and dropped afterwards; it keeps no cache.
//
// The page is requested with "User-Agent: Mozilla/5.0" after upgrading http
// to https. Redirects are followed as long as they do not step down from
// https to http (NoLessSafeRedirectPolicy); the final answer counts and the
// address reported stays the one requested. Only a 2xx answer whose body is
// UTF-8 counts. At most `maxBodySize` bytes of the body are read: the
// metadata lives in the head, so a longer body is cut and what was read is
// parsed. Parsing runs on a worker thread, within a budget of CPU time; a
// parse still running when the application quits gives up, so quitting never
// waits for a page (either gives metadata holding only the address).
// Addresses of other schemes than http and https are never loaded, and a
// preview image is kept only when its address is http or https.
class LinkMetadataFetcher
{
public:
    using Limits = LinkFetchLimits;

    // Uses the process's shared network access manager. Main thread only.
    LinkMetadataFetcher();
    explicit LinkMetadataFetcher(QNetworkAccessManager &urlSession, Limits limits = Limits());

    // Never fails: any network, status, encoding or parse failure gives
    // metadata holding only `url` (the upgraded address). Must be started on
    // the main thread and resumes there. The fetcher must outlive the task.
    [[nodiscard]] QCoro::Task<LinkPageMetadata> fetchMetadata(QUrl url);

private:
    HTMLMetadataParser m_htmlParser;
    QNetworkAccessManager *m_urlSession;
    Limits m_limits;
};

// Fills a stored link entry with its page's metadata: reads the address from
// the entry's textContent, fetches the page and writes linkTitle, linkURL,
// linkImageURL and linkDescription (all four, whatever the outcome: a failed
// fetch leaves the upgraded page address and nothing else), then saves the
// context; a failed save is dropped and its changes stay pending.
// Entries that are not links or hold no valid address are left untouched.
// When the entry is deleted (or the context gone) while its page is fetched,
// the result is dropped: nothing is written and the entry does not come back.
// Main thread only. Never fails.
// Uses the process's shared network access manager and the standard limits;
// fits ClipboardService::LinkMetadataStep as it stands.
QCoro::Task<void> fetchLinkMetadata(ClipboardItemEntity *item, ModelContext &context);
// The same over a given network access manager and limits.
QCoro::Task<void> fetchLinkMetadataUsing(ClipboardItemEntity *item, ModelContext &context,
    QNetworkAccessManager &urlSession, LinkFetchLimits limits);
