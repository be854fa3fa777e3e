#include "LinkMetadataFetcher.h"

#include "ClipboardItemEntity.h"
#include "persistence/ModelContext.h"

#include "LinkURLs.h"
#include "NetworkAccess.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The number of bytes at the end of `bytes` that start a UTF-8 sequence the
// cut left unfinished.
qsizetype unfinishedUtf8Tail(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto c = static_cast<uchar>(bytes[size - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

// Deletes its reply later, unless the reply is already gone.
class ReplyHolder
{
public:
    explicit ReplyHolder(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    ~ReplyHolder() { release(); }
    ReplyHolder(const ReplyHolder &) = delete;
    ReplyHolder &operator=(const ReplyHolder &) = delete;

    [[nodiscard]] QNetworkReply *get() const { return m_reply.data(); }
    QNetworkReply *operator->() const { return m_reply.data(); }
    void release()
    {
        if (m_reply)
            m_reply->deleteLater();
        m_reply.clear();
    }

private:
    QPointer<QNetworkReply> m_reply;
};

// The application waits for the shared pool's threads as it ends; a page
// still being parsed then gives up rather than keep the process alive.
void abandonParsesAtQuit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
        [] { HtmlDocument::abandonAllParses(); });
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

} // namespace

LinkMetadataFetcher::LinkMetadataFetcher()
    : LinkMetadataFetcher(sharedNetworkAccessManager())
{
}

LinkMetadataFetcher::LinkMetadataFetcher(QNetworkAccessManager &urlSession, Limits limits)
    : m_urlSession(&urlSession)
    , m_limits(limits)
{
}

QCoro::Task<LinkPageMetadata> LinkMetadataFetcher::fetchMetadata(QUrl url)
{
    const QUrl pageURL = upgradedToHTTPS(url);
    const LinkPageMetadata fallback { std::nullopt, pageURL, std::nullopt, std::nullopt };
    // Only web pages are fetched: the network manager would also read local
    // files and resources for other schemes.
    if (!pageURL.isValid() || !isWebScheme(pageURL))
        co_return fallback;

    QNetworkRequest request(pageURL);
    request.setRawHeader("User-Agent", "Mozilla/5.0");
    request.setTransferTimeout(int(m_limits.idleTimeout.count()));
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    const qsizetype maxBodySize = m_limits.maxBodySize;
    // The manager owns its replies; a QPointer notices when it took the reply
    // with it (the application is ending).
    ReplyHolder reply(m_urlSession->get(request));
    // Connections below end with this object, so none can reach the
    // coroutine's frame once it is gone.
    QObject frameGuard;
    QByteArray body;
    bool truncated = false;
    bool deadlinePassed = false;

    // Aborting from the event loop rather than inside a signal of the timer
    // or the reply: the abort resumes this coroutine, which may then end and
    // take the emitting timer with it.
    const auto abortLater = [&] {
        if (reply.get())
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto readAvailable = [&] {
        if (truncated || !reply.get() || !reply->isOpen())
            return;
        // One byte more than fits tells a body of exactly the limit from a
        // longer one.
        body += reply->read(maxBodySize - body.size() + 1);
        if (body.size() > maxBodySize) {
            body.truncate(maxBodySize);
            truncated = true;
            abortLater();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &frameGuard, readAvailable);

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &frameGuard, [&] {
        deadlinePassed = true;
        abortLater();
    });
    deadline.start(m_limits.overallDeadline);

    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    deadline.stop();
    if (!reply.get())
        co_return fallback;
    readAvailable();
    QObject::disconnect(reply.get(), nullptr, &frameGuard, nullptr);

    if (deadlinePassed || (!truncated && reply->error() != QNetworkReply::NoError))
        co_return fallback;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299)
        co_return fallback;
    reply.release();

    if (truncated)
        body.chop(unfinishedUtf8Tail(body));

    const HTMLMetadataParser parser = m_htmlParser;
    // Decoding and parsing a page of several megabytes takes a while: off the
    // main thread. The task resumes on the thread that awaits it. The parse
    // has a budget of CPU time (HtmlDocument) and stops when the application
    // quits.
    abandonParsesAtQuit();
    // (The future is made in a statement of its own: temporaries inside a
    // co_await expression are not reliably destroyed once by every compiler.)
    QFuture<std::optional<HTMLMetadataParser::Result>> parsing = QtConcurrent::run(
        [parser, page = std::move(body), pageURL]() -> std::optional<HTMLMetadataParser::Result> {
            if (!isValidUtf8(page))
                return std::nullopt;
            return parser.parse(page, pageURL);
        });
    const std::optional<HTMLMetadataParser::Result> found = co_await parsing;
    if (!found)
        co_return fallback;

    LinkPageMetadata metadata = fallback;
    metadata.title = found->title;
    metadata.description = found->description;
    if (found->imageURL) {
        // Only an address the image loader can fetch is kept; "file:",
        // "data:", "javascript:" and the like from a page are dropped.
        const QUrl image(*found->imageURL, QUrl::StrictMode);
        if (image.isValid() && isWebScheme(upgradedToHTTPS(image)))
            metadata.imageURL = image;
    }
    co_return metadata;
}

namespace {

bool isLiveIn(const QPointer<ClipboardItemEntity> &item, const QPointer<ModelContext> &context)
{
    if (!item || !context || item->modelContext() != context.data())
        return false;
    const PersistentModel::State state = item->state();
    return state == PersistentModel::State::Inserted || state == PersistentModel::State::Stored;
}

QCoro::Task<void> fillLinkMetadata(ClipboardItemEntity *entry, ModelContext &modelContext,
    QNetworkAccessManager *urlSession, LinkFetchLimits limits)
{
    if (!entry || entry->itemType() != ClipboardItemEntity::ItemType::link)
        co_return;
    const std::optional<QString> text = entry->textContent();
    if (!text)
        co_return;
    // Parsed as leniently as the link writer parsed it when it accepted the
    // entry: an address it stored with, say, a "|" or "{" in its query must
    // still get its page, not be skipped for ever.
    const QUrl url(*text, QUrl::TolerantMode);
    if (!url.isValid())
        co_return;

    // The entry may be deleted while the page loads (a repeat capture
    // replaced it, the user deleted it, expiry removed it); writing to it
    // then and saving would bring it back.
    const QPointer<ClipboardItemEntity> item(entry);
    const QPointer<ModelContext> context(&modelContext);
    LinkMetadataFetcher fetcher
        = urlSession ? LinkMetadataFetcher(*urlSession, limits) : LinkMetadataFetcher();
    const LinkPageMetadata metadata = co_await fetcher.fetchMetadata(url);
    if (!isLiveIn(item, context))
        co_return;

    item->setLinkTitle(metadata.title);
    item->setLinkURL(absoluteText(metadata.url));
    item->setLinkImageURL(metadata.imageURL
            ? std::optional<QString>(absoluteText(*metadata.imageURL))
            : std::nullopt);
    item->setLinkDescription(metadata.description);
    // A failed save keeps the changes pending for the next successful one;
    // the context's failure watcher (StoreFailureMonitor) tells the user and
    // retries it, so there is nothing more to do here.
    (void)context->save();
}

} // namespace

QCoro::Task<void> fetchLinkMetadata(ClipboardItemEntity *item, ModelContext &context)
{
    return fillLinkMetadata(item, context, nullptr, LinkFetchLimits());
}

QCoro::Task<void> fetchLinkMetadataUsing(ClipboardItemEntity *item, ModelContext &context,
    QNetworkAccessManager &urlSession, LinkFetchLimits limits)
{
    return fillLinkMetadata(item, context, &urlSession, limits);
}
