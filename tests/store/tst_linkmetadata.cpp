/*
 * Fetches link metadata from real servers inside the test process and checks both the parsed
 * result and what ends up in a stored entry. initTestCase() registers the pages on one shared TLS
 * server, and the tests then address them with plain http URLs that the fetcher is expected to
 * upgrade. Some tests drive the fetcher directly, others go through the functions that update an
 * entry in an in-memory store. Slow, silent or held answers come from a separate raw server made
 * per test. Waiting runs an event loop, which lets server and client work on the same thread.
 */
#include "ClipboardItemEntity.h"
#include "LinkMetadataFetcher.h"
#include "LoopbackTlsServer.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QCoro/QCoroTask>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using OptString = std::optional<QString>;

namespace {

QHttpServerResponse html(const QByteArray &body,
    QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok)
{
    return QHttpServerResponse("text/html; charset=utf-8", body, status);
}

// The Location is a bare path such as "/og", so the client has to resolve it against the address
// it requested.
QHttpServerResponse redirect(const QByteArray &location)
{
    QHttpServerResponse response(QHttpServerResponse::StatusCode::MovedPermanently);
    response.setHeader("Location", location);
    return response;
}

} // namespace

// The routes and the port are set up once and shared by all tests. Entry tests each open a store
// of their own, so no entry carries over from one to the next.
class tst_LinkMetadata : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fetch_data();
    void fetch();
    void requestCarriesUserAgent();
    void bodyOverTheLimitIsCutAndParsed();
    void timeouts_data();
    void timeouts();
    void nonWebAddressIsNotLoaded();
    void entryReceivesMetadata_data();
    void entryReceivesMetadata();
    void entriesThatAreNotFetched_data();
    void entriesThatAreNotFetched();
    void entryDeletedDuringFetchStaysDeleted_data();
    void entryDeletedDuringFetchStaysDeleted();

private:
    // Uses the same port as httpsUrl(), and that port speaks TLS. A fetch of this address succeeds
    // only if the scheme is upgraded before connecting.
    [[nodiscard]] QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    [[nodiscard]] QString httpsUrl(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    // The fetcher is a local object, so it has to outlive the task. Waiting here until the task is
    // finished ensures that.
    LinkPageMetadata fetchNow(const QString &address, LinkFetchLimits limits = LinkFetchLimits())
    {
        LinkMetadataFetcher fetcher(m_network, limits);
        return QCoro::waitFor(fetcher.fetchMetadata(QUrl(address)));
    }
    [[nodiscard]] std::unique_ptr<ModelContainer> newStore() const
    {
        auto created = ModelContainer::create(historySchema(), ModelConfiguration::inMemory());
        // QVERIFY cannot be used in a function that returns a value, as it expands to a bare
        // return. qFatal() stops the run instead.
        if (!created)
            qFatal("no in-memory store: %s", qPrintable(created.error().localizedDescription()));
        return std::move(*created);
    }
    // Inserts and saves, so the caller starts with no pending changes. The context manages the
    // object from then on, and the pointer must not be used once the entry has been removed and
    // its deletion processed.
    static ClipboardItemEntity *storedEntry(
        ModelContext &context, ClipboardItemEntity::ItemType type, const QString &text)
    {
        auto *item = new ClipboardItemEntity(type);
        item->setTextContent(text);
        context.insert(item);
        if (context.save())
            qFatal("saving a new entry failed");
        return item;
    }

    QHttpServer m_server;
    quint16 m_port = 0;
    // Written by the "/og" handler alone. A test clears it first, and afterwards it tells whether
    // that page was requested.
    QByteArray m_lastUserAgent;
    QNetworkAccessManager m_network;
};

void tst_LinkMetadata::initTestCase()
{
    // Must come before the first request, as every fetch from the loopback servers goes over TLS
    // and would otherwise fail on their certificate.
    trustLoopbackCertificate();

    // Offers competing tags. The og title wins over the Twitter and element titles and is trimmed,
    // while the description comes from the Twitter tag because there is no og one.
    m_server.route("/og", [this](const QHttpServerRequest &request) {
        m_lastUserAgent = request.value("User-Agent");
        return html(R"(<!doctype html><html><head><title>Element title</title>
            <meta property="og:title" content="  Og title  ">
            <meta name="twitter:title" content="Twitter title">
            <meta name="twitter:description" content="Twitter description">
            <meta property="og:image" content="/img/cover.png?v=2">
            </head><body><h1>Hi</h1></body></html>)");
    });
    // A title of blanks counts as absent, so the Twitter title is used. The image has no scheme
    // and takes https from the page's address.
    m_server.route("/blank-og", [] {
        return html(R"(<head><meta property="og:title" content="   ">
            <meta name="twitter:title" content="Twitter title">
            <meta name="twitter:image" content="//cdn.example.net/tw.png"></head>)");
    });
    // Both image candidates use schemes that are not for the web. Refusing the first must not let
    // the second through.
    m_server.route("/unsafe-image", [] {
        return html(
            R"(<head><title>Unsafe</title><meta property="og:image" content="file:///etc/passwd">
            <meta name="twitter:image" content="data:image/png;base64,AAAA"></head>)");
    });
    m_server.route("/redirect", [] { return redirect("/og"); });
    m_server.route("/redirect-to-error", [] { return redirect("/error"); });
    // Error pages carry a title on purpose: if the status were ignored, that title would show up
    // in the result.
    m_server.route("/error", [] {
        return html(
            "<title>Error page</title>", QHttpServerResponse::StatusCode::InternalServerError);
    });
    m_server.route("/missing",
        [] { return html("<title>Not found</title>", QHttpServerResponse::StatusCode::NotFound); });
    // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that "<" cannot
    // continue. The declared charset is not used for decoding, so this page yields no metadata.
    m_server.route("/latin1", [] {
        return QHttpServerResponse(
            "text/html; charset=iso-8859-1", QByteArray("<title>Caf\xE9</title>"));
    });
    m_server.route("/big", [] {
        // The limit used with this page (4096 bytes) falls inside the two
        // bytes of the "é" that follows the padding.
        QByteArray body = "<html><head><title>T\xC3\xAAte</title></head><body>";
        // Pads the body to 4095 bytes, so byte 4096 is C3, the first half of "é", and its second
        // half lies beyond the limit.
        body += QByteArray(4095 - body.size(), 'x');
        // Adds 5000 * 2 = 10000 bytes, which makes the body 14095 bytes long, well over the limit
        // the test sets.
        body += QByteArray("\xC3\xA9").repeated(5000);
        return html(body);
    });
    m_port = listenWithLoopbackTls(m_server);
    // If this fails, Qt Test skips the remaining tests, so none of them runs against port 0.
    QVERIFY(m_port != 0);
}

void tst_LinkMetadata::fetch_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<OptString>("title");
    QTest::addColumn<OptString>("description");
    QTest::addColumn<OptString>("image"); // relative to the server when it starts with "/"

    QTest::newRow("og and twitter tags")
        << "/og" << OptString("Og title") << OptString("Twitter description")
        << OptString("/img/cover.png?v=2");
    QTest::newRow("blank og title, protocol-relative image")
        << "/blank-og" << OptString("Twitter title") << OptString()
        << OptString("https://cdn.example.net/tw.png");
    QTest::newRow("file and data images dropped")
        << "/unsafe-image" << OptString("Unsafe") << OptString() << OptString();
    // The metadata is that of the redirect's target, while fetch() still expects the address of
    // the page first asked for.
    QTest::newRow("redirect followed")
        << "/redirect" << OptString("Og title") << OptString("Twitter description")
        << OptString("/img/cover.png?v=2");
    QTest::newRow("redirect to an error")
        << "/redirect-to-error" << OptString() << OptString() << OptString();
    QTest::newRow("not found") << "/missing" << OptString() << OptString() << OptString();
    QTest::newRow("not UTF-8") << "/latin1" << OptString() << OptString() << OptString();
    // "#closed" is only a marker for fetch(), which replaces the whole address when it sees it.
    QTest::newRow("nothing listening") << "/og#closed" << OptString() << OptString() << OptString();
}

void tst_LinkMetadata::fetch()
{
    QFETCH(QString, path);
    QFETCH(OptString, title);
    QFETCH(OptString, description);
    QFETCH(OptString, image);

    QString address = url(path);
    QString expectedPage = httpsUrl(path);
    if (path.endsWith(QLatin1String("#closed"))) {
        // A port that was free a moment ago.
        QTcpServer probe;
        // Listening without a port number lets the system choose a free one. After close() nothing
        // accepts connections there, provided no other process takes the port in the meantime.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        address = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
        expectedPage = QStringLiteral("https://127.0.0.1:%1/").arg(closedPort);
    }

    const LinkPageMetadata metadata = fetchNow(address);
    QCOMPARE(
        metadata.url, QUrl(expectedPage)); // upgraded, also on failure; never the redirect target
    QCOMPARE(metadata.title, title);
    QCOMPARE(metadata.description, description);
    // Stays empty for rows without an image, so the comparison below also catches an image that
    // should have been dropped.
    std::optional<QUrl> expectedImage;
    if (image)
        expectedImage
            = QUrl(image->startsWith(QLatin1Char('/')) && !image->startsWith(QLatin1String("//"))
                    ? httpsUrl(*image)
                    : *image);
    QCOMPARE(metadata.imageURL, expectedImage);
}

void tst_LinkMetadata::requestCarriesUserAgent()
{
    // Clears what earlier fetches of "/og" left behind, so the comparison can only be met by this
    // request.
    m_lastUserAgent.clear();
    fetchNow(url(QStringLiteral("/og")));
    QCOMPARE(m_lastUserAgent, QByteArray("Mozilla/5.0"));
}

void tst_LinkMetadata::bodyOverTheLimitIsCutAndParsed()
{
    LinkFetchLimits limits;
    // The cut splits a character in two. That must not be taken for a body that is not UTF-8,
    // which would lose the title as it does for the Latin-1 page.
    limits.maxBodySize = 4096;
    const LinkPageMetadata metadata = fetchNow(url(QStringLiteral("/big")), limits);
    QCOMPARE(metadata.title, OptString(QStringLiteral("T\u00EAte")));

    // Under the default limit the whole page is read and gives the same.
    QCOMPARE(fetchNow(url(QStringLiteral("/big"))).title, OptString(QStringLiteral("T\u00EAte")));
}

void tst_LinkMetadata::timeouts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<std::chrono::milliseconds>("idleTimeout");
    QTest::addColumn<std::chrono::milliseconds>("overallDeadline");
    // The server sends nothing, so 300 ms of silence ends the fetch long before the 60 s deadline
    // could.
    QTest::newRow("server never answers: idle timeout")
        << int(RawTlsServer::Mode::Silent) << std::chrono::milliseconds(300ms)
        << std::chrono::milliseconds(60s);
    // Data keeps arriving, so the idle limit of 5 s is renewed again and again. Only the overall
    // deadline of 500 ms can end this fetch.
    QTest::newRow("server trickles forever: deadline")
        << int(RawTlsServer::Mode::Trickle) << std::chrono::milliseconds(5s)
        << std::chrono::milliseconds(500ms);
}

void tst_LinkMetadata::timeouts()
{
    QFETCH(int, mode);
    QFETCH(std::chrono::milliseconds, idleTimeout);
    QFETCH(std::chrono::milliseconds, overallDeadline);
    RawTlsServer server(static_cast<RawTlsServer::Mode>(mode));
    LinkFetchLimits limits;
    limits.idleTimeout = idleTimeout;
    limits.overallDeadline = overallDeadline;

    const LinkPageMetadata metadata = fetchNow(server.url(QStringLiteral("/")), limits);
    // Exactly one request shows that a timed-out fetch is not tried again.
    QCOMPARE(server.requests(), 1);
    // Replacing the first four characters turns "http" into "https". The upgraded address is all
    // that remains, and bytes that had already trickled in leave no partial result.
    QCOMPARE(metadata,
        (LinkPageMetadata { std::nullopt,
            QUrl(server.url(QStringLiteral("/")).replace(0, 4, QStringLiteral("https"))),
            std::nullopt, std::nullopt }));
}

// Only web pages are loaded: a local file named by a copied address is never
// read.
void tst_LinkMetadata::nonWebAddressIsNotLoaded()
{
    QTemporaryDir dir;
    QFile page(dir.filePath(QStringLiteral("page.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    // The file holds a title, so reading it would be visible in the result.
    page.write("<title>Local secret</title>");
    page.close();
    const QUrl address = QUrl::fromLocalFile(page.fileName());
    // A file address comes back unchanged. The upgrade to https applies to web addresses and must
    // not rewrite other schemes.
    QCOMPARE(fetchNow(address.toString()),
        (LinkPageMetadata { std::nullopt, address, std::nullopt, std::nullopt }));
}

void tst_LinkMetadata::entryReceivesMetadata_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<OptString>("title");
    QTest::addColumn<OptString>("description");
    QTest::addColumn<OptString>("image");
    QTest::addColumn<QString>("page"); // the stored page address's path
    QTest::newRow("page with metadata")
        << "/og" << OptString("Og title") << OptString("Twitter description")
        << OptString("/img/cover.png?v=2") << "/og";
    // A failed fetch still writes to the entry: it stores the https address and clears the older
    // title and image.
    QTest::newRow("failed fetch keeps only the upgraded address")
        << "/missing" << OptString() << OptString() << OptString() << "/missing";
    // Characters the link writer accepts but a strict parse refuses.
    QTest::newRow("address with a bar and braces in its query")
        << "/og?family=a|b&v={x}" << OptString("Og title") << OptString("Twitter description")
        << OptString("/img/cover.png?v=2") << "/og?family=a%7Cb&v=%7Bx%7D";
}

void tst_LinkMetadata::entryReceivesMetadata()
{
    QFETCH(QString, path);
    QFETCH(OptString, title);
    QFETCH(OptString, description);
    QFETCH(OptString, image);
    QFETCH(QString, page);
    const auto store = newStore();
    ModelContext &context = store->mainContext();
    ClipboardItemEntity *item
        = storedEntry(context, ClipboardItemEntity::ItemType::link, url(path));
    // Earlier values are replaced, absent ones included.
    item->setLinkTitle(QStringLiteral("stale"));
    item->setLinkImageURL(QStringLiteral("https://stale.example/x.png"));
    // Saves the stale values first, so the later check for pending changes speaks only about what
    // the fetch did.
    QVERIFY(!context.save());

    // The entry point the capture uses, over the process's shared manager.
    QCoro::waitFor(fetchLinkMetadata(item, context));

    // The stored address is percent-encoded: "|" becomes %7C, and the braces become %7B and %7D.
    // Routing looks at the path alone, so the query still reaches "/og".
    QCOMPARE(item->linkURL(), OptString(httpsUrl(page)));
    QCOMPARE(item->linkTitle(), title);
    QCOMPARE(item->linkDescription(), description);
    QCOMPARE(item->linkImageURL(), image ? OptString(httpsUrl(*image)) : OptString());
    // The test does not save after the fetch, so a context without changes means that the fetch
    // saved its own result.
    QVERIFY(!context.hasChanges()); // saved
    // The copied text keeps its original http address; only the link fields carry the upgraded
    // one.
    QCOMPARE(item->textContent(), OptString(url(path)));
}

void tst_LinkMetadata::entriesThatAreNotFetched_data()
{
    QTest::addColumn<ClipboardItemEntity::ItemType>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("text entry holding an address")
        << ClipboardItemEntity::ItemType::text << url(QStringLiteral("/og"));
    // A space is not allowed in a host name, so QUrl calls this address invalid and there is
    // nothing to request.
    QTest::newRow("link that is no valid address")
        << ClipboardItemEntity::ItemType::link << QStringLiteral("http://exa mple.com/");
}

void tst_LinkMetadata::entriesThatAreNotFetched()
{
    QFETCH(ClipboardItemEntity::ItemType, type);
    QFETCH(QString, text);
    const auto store = newStore();
    ModelContext &context = store->mainContext();
    ClipboardItemEntity *item = storedEntry(context, type, text);
    m_lastUserAgent.clear();

    QCoro::waitFor(fetchLinkMetadataUsing(item, context, m_network, LinkFetchLimits()));

    // The text entry points at "/og", which would have recorded a user agent had it been
    // requested.
    QVERIFY(m_lastUserAgent.isEmpty());
    QVERIFY(!context.hasChanges());
    // An entry that is skipped stays untouched. This differs from a failed fetch, which does store
    // the upgraded address.
    QCOMPARE(item->linkURL(), OptString());
}

void tst_LinkMetadata::entryDeletedDuringFetchStaysDeleted_data()
{
    // A saved deletion frees the object while the fetch waits. A pending one leaves the object
    // alive but marked as removed, so the fetch has to recognise both states.
    QTest::addColumn<bool>("saveDeletion");
    QTest::newRow("deletion saved") << true;
    QTest::newRow("deletion pending") << false;
}

void tst_LinkMetadata::entryDeletedDuringFetchStaysDeleted()
{
    QFETCH(bool, saveDeletion);
    // This mode holds the answer back until release(), which lets the test place the deletion in
    // the middle of the fetch.
    RawTlsServer server(RawTlsServer::Mode::Held);
    const auto store = newStore();
    ModelContext &context = store->mainContext();
    // QPointer becomes null when the object is destroyed, so the test can watch for that without
    // touching freed memory.
    QPointer<ClipboardItemEntity> item = storedEntry(
        context, ClipboardItemEntity::ItemType::link, server.url(QStringLiteral("/page")));
    // Copied now because the entry may be gone by the time the store is queried.
    const QUuid id = item->id();

    // A QCoro task starts running at once and returns here at its first suspension. It must be
    // kept, as it is awaited further down.
    QCoro::Task<void> step = fetchLinkMetadataUsing(item, context, m_network, LinkFetchLimits());
    // Wait until the request has reached the server. Deleting earlier would test an entry that
    // vanished before the fetch was under way.
    QTRY_COMPARE(server.requests(), 1);
    context.remove(item);
    if (saveDeletion)
        QVERIFY(!context.save());
    server.release("<title>Too late</title>");
    QCoro::waitFor(step);

    // Saves the pending deletion only after the fetch has ended. A late write by the fetch must
    // not have brought the entry back.
    if (!saveDeletion)
        QVERIFY(!context.save());
    // Asks the store by id instead of trusting the pointer, so an entry inserted again under the
    // same id would be counted.
    FetchDescriptor<ClipboardItemEntity> byId(Predicate::equal("id", id));
    const auto remaining = context.fetchCount(byId);
    QVERIFY(remaining.hasValue());
    QCOMPARE(remaining.value(), qint64(0));
    if (saveDeletion) {
        // Freed while the page loaded; the fetch noticed and left it alone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Objects released with deleteLater() go away only when their deferred delete events are
        // handled, so those are delivered explicitly above.
        QVERIFY(!item);
        return;
    }
    // With the deletion pending, the object outlived the fetch. Its empty fields show that the
    // late answer was dropped and not written to a removed entry.
    QCOMPARE(item->linkTitle(), OptString());
    QCOMPARE(item->linkURL(), OptString());
}

QTEST_GUILESS_MAIN(tst_LinkMetadata)
#include "tst_linkmetadata.moc"
