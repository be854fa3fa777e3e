/*
 * Tests how remote pictures are fetched over HTTPS, decoded, scaled to a thumbnail and remembered,
 * and which addresses are refused before a request is made. A loopback TLS server counts the paths
 * it is asked for, so a test can tell a refused address from a failed one; raw TLS servers stand
 * in for peers that flood, stall or hold back the answer. The cache is also tested alone, with
 * made-up addresses and no network. Client and servers share one thread, so each wait must run the
 * event loop. The server has to be listening before a test builds an address from its port.
 */
#include "ImageCache.h"
#include "LoopbackTlsServer.h"
#include "RemoteImageLoader.h"
#include "TestImages.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;
using Outcome = RemoteImageResult::Outcome;

namespace {

QHttpServerResponse png(const QByteArray &body)
{
    return QHttpServerResponse("image/png", body);
}

// A 302 without a body. The location is passed on as given, so a route can answer with a relative
// path or with another scheme.
QHttpServerResponse redirect(const QByteArray &location)
{
    QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
    response.setHeader("Location", location);
    return response;
}

// Four bytes per pixel, which the cost tests count on: 2048 x 1024 makes exactly 8 MiB. The fill
// is needed because a new QImage holds uninitialised pixels.
QImage solid(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    return image;
}

// One flat colour compresses to a small body while its pixels still take w * h * 4 bytes once
// decoded. A refusal is thus due to the decoded size, not to the length of the data.
QByteArray compressedTiff(int w, int h)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(1); // LZW
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    writer.write(image);
    return bytes;
}

// Distinct addresses for filling the cache; they only serve as keys and are never requested.
QUrl numbered(int n)
{
    return QUrl(QStringLiteral("https://images.example/%1.png").arg(n));
}

} // namespace

// The server and the network manager are shared by all tests, while caches and loaders are made
// anew in each. What m_requests holds therefore carries over from test to test, and a test that
// reads it clears it first.
class tst_ImageCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void countLimitEvictsLeastRecentlyUsed();
    void costIsByteSize();
    void failedSetStartsAnewPastItsLimit();
    void decode_data();
    void decode();
    void fetch_data();
    void fetch();
    void requestHeaders();
    void otherSchemesAreNeverRequested_data();
    void otherSchemesAreNeverRequested();
    void endlessBodyIsCutOff();
    void timeoutIsNotRemembered();
    void oneRequestPerAddress();

private:
    // Valid only once initTestCase() has set m_port. The path is put in last, so a percent sign in
    // it is not taken for a placeholder.
    [[nodiscard]] QUrl httpsUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    // Goes around loader and cache, so nothing is remembered. waitFor() runs an event loop until
    // the coroutine ends, which also lets the server in this thread answer.
    RemoteImageResult fetchNow(const QUrl &url, RemoteImageLimits limits = RemoteImageLimits())
    {
        return QCoro::waitFor(fetchRemoteImage(url, m_network, limits));
    }
    // Through a loader, so the cache learns the outcome.
    RemoteImageResult loadNow(RemoteImageLoader &loader, const QUrl &url)
    {
        std::optional<RemoteImageResult> result;
        QObject context;
        loader.load(url, &context, [&](const RemoteImageResult &r) { result = r; });
        // A missing answer ends the whole run: the QVERIFY macros return without a value and
        // cannot be used in a function that returns a result. It also means the callback's
        // reference to the local result is not left behind by a timeout.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
            qFatal("no answer for %s", qPrintable(url.toString()));
        return *result;
    }

    QHttpServer m_server;
    quint16 m_port = 0;
    // Requests by path, as counted by the route handlers. A path without a route does not show up
    // here.
    QHash<QString, int> m_requests;
    QByteArray m_userAgent;
    QByteArray m_accept;
    QNetworkAccessManager m_network;
};

void tst_ImageCache::initTestCase()
{
    trustLoopbackCertificate();
    const auto counted
        = [this](const QHttpServerRequest &request) { ++m_requests[request.url().path()]; };
    // The handlers outlive this function, so they copy the local counted; a reference to it would
    // dangle. The headers are stored before the reply goes out, so they are set by the time the
    // client has its answer.
    m_server.route("/small.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        m_userAgent = request.value("User-Agent");
        m_accept = request.value("Accept");
        return png(testPng(100, 50));
    });
    m_server.route("/large.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        return png(testPng(1200, 600));
    });
    m_server.route("/tall.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        return png(testPng(300, 3000));
    });
    // The body is a valid picture on purpose: only the status can make this noImage.
    m_server.route("/missing.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        return QHttpServerResponse(
            "image/png", testPng(4, 4), QHttpServerResponse::StatusCode::NotFound);
    });
    m_server.route("/error.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        return QHttpServerResponse(QHttpServerResponse::StatusCode::InternalServerError);
    });
    m_server.route("/page.html", [=, this](const QHttpServerRequest &request) {
        counted(request);
        return QHttpServerResponse("text/html", QByteArray("<html><title>No image</title></html>"));
    });
    // At four bytes per pixel this canvas would need 14.4 GB, so it has to be refused from the
    // announced size, before memory is set aside for it.
    m_server.route("/huge-canvas.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        return png(pngAnnouncing(60000, 60000));
    });
    // A valid PNG padded with zeros to 10,485,761 bytes, one more than 10 MiB. As it begins with a
    // good picture, the refusal comes from the length alone.
    m_server.route("/over-cap.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        QByteArray body = testPng(10, 10);
        body += QByteArray(10 * 1024 * 1024 + 1 - body.size(), '\0');
        return png(body);
    });
    m_server.route("/moved.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        return redirect("/small.png");
    });
    // m_port is read through this when the request comes in. At the time the route is set up it is
    // still 0.
    m_server.route("/to-http.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        return redirect(QStringLiteral("http://127.0.0.1:%1/small.png").arg(m_port).toUtf8());
    });
    m_server.route("/to-file.png", [=, this](const QHttpServerRequest &request) {
        counted(request);
        return redirect("file:///etc/hostname");
    });
    // Listening comes last, when all routes are in place. If it fails, the check here keeps the
    // tests from running against port 0.
    m_port = listenWithLoopbackTls(m_server);
    QVERIFY(m_port != 0);
}

void tst_ImageCache::countLimitEvictsLeastRecentlyUsed()
{
    ImageCache cache;
    for (int n = 0; n < ImageCache::countLimit; ++n)
        cache.storeImage(solid(2, 2), numbered(n));
    QCOMPARE(cache.count(), 100);
    QVERIFY(!cache.cachedImage(numbered(0)).isNull()); // now the most recently used

    // The lookup above moved 0 to the front, so 1 is now the oldest and has to make room. Without
    // that lookup 0 would go.
    cache.storeImage(solid(2, 2), numbered(100));
    QCOMPARE(cache.count(), 100);
    QVERIFY(!cache.cachedImage(numbered(0)).isNull());
    QVERIFY(cache.cachedImage(numbered(1)).isNull());
    QVERIFY(!cache.cachedImage(numbered(100)).isNull());

    // Storing an address again replaces its image, it does not add one.
    cache.storeImage(solid(3, 3), numbered(100));
    QCOMPARE(cache.count(), 100);
    QCOMPARE(cache.cachedImage(numbered(100)).size(), QSize(3, 3));
}

void tst_ImageCache::costIsByteSize()
{
    ImageCache cache;
    const QImage eightMiB = solid(2048, 1024);
    QCOMPARE(eightMiB.sizeInBytes(), qint64(8 * 1024 * 1024));
    for (int n = 0; n < 6; ++n)
        cache.storeImage(eightMiB, numbered(n));
    QCOMPARE(cache.count(), 6);
    QCOMPARE(cache.totalCost(), qint64(48 * 1024 * 1024));

    // The seventh would make 56 MiB: the least recently used goes.
    cache.storeImage(eightMiB, numbered(6));
    QCOMPARE(cache.count(), 6);
    QVERIFY(cache.totalCost() <= ImageCache::totalCostLimit);
    QVERIFY(cache.cachedImage(numbered(0)).isNull());
    QVERIFY(!cache.cachedImage(numbered(6)).isNull());

    // One image above the whole limit is not kept, and evicts nothing.
    cache.storeImage(solid(4096, 4096), numbered(7));
    // 4096 x 4096 x 4 bytes are 64 MiB. Making room for it would empty the cache for an image that
    // still does not fit, so the six others must stay.
    QVERIFY(cache.cachedImage(numbered(7)).isNull());
    QCOMPARE(cache.count(), 6);

    // A null image is not stored, not even as an entry of cost 0.
    cache.storeImage(QImage(), numbered(8));
    QCOMPARE(cache.count(), 6);
}

void tst_ImageCache::failedSetStartsAnewPastItsLimit()
{
    ImageCache cache;
    for (int n = 0; n < ImageCache::failedURLLimit; ++n)
        cache.markURLFailed(numbered(n));
    QCOMPARE(cache.failedCount(), 200);
    QVERIFY(cache.hasFailed(numbered(0)));
    QVERIFY(cache.hasFailed(numbered(199)));

    // The 201st address clears the full set before it is added, so one is left. Addresses
    // forgotten this way may be requested again.
    cache.markURLFailed(numbered(200));
    QCOMPARE(cache.failedCount(), 1);
    QVERIFY(cache.hasFailed(numbered(200)));
    QVERIFY(!cache.hasFailed(numbered(0)));
}

void tst_ImageCache::decode_data()
{
    QTest::addColumn<QByteArray>("data");
    // The size expected after scaling: the shorter side becomes 120 and the other follows, so 4000
    // x 3000 gives 160 x 120. A null QImage reports 0 x 0, which stands for refused data.
    QTest::addColumn<QSize>("size");
    QTest::newRow("12 megapixel PNG") << testPng(4000, 3000) << QSize(160, 120);
    QTest::newRow("12 megapixel JPEG")
        << encodedImage(solid(4000, 3000), "jpeg") << QSize(160, 120);
    // PNG is read row by row into the scaled image.
    QTest::newRow("25 megapixel PNG") << testPng(5000, 5000) << QSize(120, 120);
    // A TIFF is read whole first: its 100 MB of pixels are refused.
    QTest::newRow("TIFF beyond the allocation limit") << compressedTiff(5000, 5000) << QSize(0, 0);
    QTest::newRow("TIFF within the allocation limit")
        << compressedTiff(3000, 2000) << QSize(180, 120);
    QTest::newRow("header announcing 60000 x 60000") << pngAnnouncing(60000, 60000) << QSize(0, 0);
    QTest::newRow("not an image") << QByteArray("<html></html>") << QSize(0, 0);
    QTest::newRow("empty") << QByteArray() << QSize(0, 0);
}

void tst_ImageCache::decode()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, size);
    const QImage image = decodeRemoteImage(data, RemoteImageLimits());
    QCOMPARE(image.size(), size);
    // Both formats take four bytes per pixel, so a 160 x 120 thumbnail costs the cache 76,800
    // bytes.
    if (!image.isNull())
        QVERIFY(image.format() == QImage::Format_RGB32
            || image.format() == QImage::Format_ARGB32_Premultiplied);
}

void tst_ImageCache::fetch_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QSize>("size");
    // The paths the server must have seen, in any order. For a redirect that is not followed, only
    // the first one is listed.
    QTest::addColumn<QStringList>("requested");

    QTest::newRow("small image kept as it is")
        << "/small.png" << Outcome::image << QSize(100, 50) << QStringList { "/small.png" };
    QTest::newRow("large image scaled to cover the thumbnail")
        << "/large.png" << Outcome::image << QSize(240, 120) << QStringList { "/large.png" };
    // The scale is 120 / 300 = 0.4, which leaves the height at 1200. The image has to cover the
    // thumbnail square, not fit inside it, which would give 12 x 120.
    QTest::newRow("tall image scaled by its width")
        << "/tall.png" << Outcome::image << QSize(120, 1200) << QStringList { "/tall.png" };
    // The picture is cached under the address that was asked for, /moved.png, since fetch() looks
    // it up by that one.
    QTest::newRow("redirect within https") << "/moved.png" << Outcome::image << QSize(100, 50)
                                           << QStringList { "/moved.png", "/small.png" };
    QTest::newRow("404") << "/missing.png" << Outcome::noImage << QSize(0, 0)
                         << QStringList { "/missing.png" };
    QTest::newRow("500") << "/error.png" << Outcome::noImage << QSize(0, 0)
                         << QStringList { "/error.png" };
    QTest::newRow("html body") << "/page.html" << Outcome::noImage << QSize(0, 0)
                               << QStringList { "/page.html" };
    QTest::newRow("canvas beyond the allocation limit")
        << "/huge-canvas.png" << Outcome::noImage << QSize(0, 0)
        << QStringList { "/huge-canvas.png" };
    QTest::newRow("body over 10 MiB")
        << "/over-cap.png" << Outcome::noImage << QSize(0, 0) << QStringList { "/over-cap.png" };
    QTest::newRow("redirect to http is not followed")
        << "/to-http.png" << Outcome::noImage << QSize(0, 0) << QStringList { "/to-http.png" };
    QTest::newRow("redirect to a file is not followed")
        << "/to-file.png" << Outcome::noImage << QSize(0, 0) << QStringList { "/to-file.png" };
    // The path is only a marker that fetch() swaps for an address with a closed port. No answer
    // came, so this is a loaderError and not a noImage.
    QTest::newRow("nothing listening")
        << "#closed" << Outcome::loaderError << QSize(0, 0) << QStringList();
}

void tst_ImageCache::fetch()
{
    QFETCH(QString, path);
    QFETCH(Outcome, outcome);
    QFETCH(QSize, size);
    QFETCH(QStringList, requested);

    QUrl url = httpsUrl(path);
    if (path == QLatin1String("#closed")) {
        QTcpServer probe; // a port that was free a moment ago
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port must be read while the probe still listens. The probe closes at the end of this
        // block, so the connection is then refused.
        url = QUrl(QStringLiteral("https://127.0.0.1:%1/x.png").arg(probe.serverPort()));
    }
    // The rows share one server; paths from the row before would spoil the comparison.
    m_requests.clear();
    ImageCache cache;
    RemoteImageLoader loader(cache, &m_network);

    const RemoteImageResult result = loadNow(loader, url);

    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.image.size(), size);
    QStringList paths = m_requests.keys();
    // The keys of a QHash come in no fixed order, so both lists are sorted before they are
    // compared.
    paths.sort();
    requested.sort();
    QCOMPARE(paths, requested);
    // What the answer means is remembered; a loader error is not.
    QCOMPARE(cache.cachedImage(url).size(), size);
    QCOMPARE(cache.hasFailed(url), outcome == Outcome::noImage);
    QVERIFY(!loader.isLoading(url));
}

void tst_ImageCache::requestHeaders()
{
    // Earlier tests have already fetched this path, and a value left by them would let the
    // comparison pass without a new request.
    m_userAgent.clear();
    QCOMPARE(fetchNow(httpsUrl(QStringLiteral("/small.png"))).outcome, Outcome::image);
    QCOMPARE(m_userAgent,
        QByteArray("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, "
                   "like Gecko) Version/17.0 Safari/605.1.15"));
    QCOMPARE(m_accept, QByteArray("image/*"));
}

void tst_ImageCache::otherSchemesAreNeverRequested_data()
{
    QTest::addColumn<QUrl>("url");
    // Each of these names a valid picture that the network manager would
    // happily read.
    QTest::newRow("file") << QUrl::fromLocalFile(QStringLiteral(VELMORA_BINARY_DIR "/local.png"));
    QTest::newRow("data") << QUrl(
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(testPng(4, 4).toBase64()));
    QTest::newRow("qrc") << QUrl(QStringLiteral("qrc:/local.png"));
    // The same server and path that load over https, with only the scheme changed. Were it
    // upgraded silently, the request would show in m_requests.
    QTest::newRow("http, not upgraded")
        << QUrl(httpsUrl(QStringLiteral("/small.png"))
                    .toString()
                    .replace(QLatin1String("https:"), QLatin1String("http:")));
    QTest::newRow("no scheme") << QUrl(QStringLiteral("/small.png"));
}

void tst_ImageCache::otherSchemesAreNeverRequested()
{
    QFETCH(QUrl, url);
    QFile local(QStringLiteral(VELMORA_BINARY_DIR "/local.png"));
    // The picture has to exist and be complete, so that a refusal is due to the scheme and not to
    // a missing file.
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(testPng(4, 4));
    local.close();
    m_requests.clear();

    // The check is tested by itself and then through the loader, which must answer noImage and
    // leave the server unasked.
    QVERIFY(!isFetchableImageAddress(url));
    ImageCache cache;
    RemoteImageLoader loader(cache, &m_network);
    QCOMPARE(loadNow(loader, url).outcome, Outcome::noImage);
    QVERIFY(m_requests.isEmpty());
    local.remove();
}

void tst_ImageCache::endlessBodyIsCutOff()
{
    RawTlsServer server(RawTlsServer::Mode::Flood);
    RemoteImageLimits limits;
    limits.maxBodySize = 1024 * 1024;
    const QUrl url(
        server.url(QStringLiteral("/endless.png")).replace(0, 4, QStringLiteral("https")));

    // A body over the limit counts as an answer about the address, so it is noImage, unlike a
    // timeout, which is a loaderError.
    QCOMPARE(fetchNow(url, limits).outcome, Outcome::noImage);
    // The transfer stopped: the client hung up long before the server ran out.
    QTRY_COMPARE(server.disconnects(), 1);
    QVERIFY2(
        server.bytesSent() < RawTlsServer::kFloodLimit, QByteArray::number(server.bytesSent()));
}

void tst_ImageCache::timeoutIsNotRemembered()
{
    RawTlsServer server(RawTlsServer::Mode::Silent);
    RemoteImageLimits limits;
    // Short, because the test waits through two full timeouts.
    limits.timeout = 300ms;
    ImageCache cache;
    RemoteImageLoader loader(cache, &m_network, limits);
    const QUrl url(server.url(QStringLiteral("/slow.png")).replace(0, 4, QStringLiteral("https")));

    QCOMPARE(loadNow(loader, url).outcome, Outcome::loaderError);
    QVERIFY(!cache.hasFailed(url));
    QCOMPARE(server.requests(), 1);
    // The next load asks again.
    QCOMPARE(loadNow(loader, url).outcome, Outcome::loaderError);
    // A second request shows both that the failure was not remembered and that the loader no
    // longer took the address for one still loading.
    QCOMPARE(server.requests(), 2);
}

void tst_ImageCache::oneRequestPerAddress()
{
    RawTlsServer server(RawTlsServer::Mode::Held);
    ImageCache cache;
    RemoteImageLoader loader(cache, &m_network);
    const QUrl url(
        server.url(QStringLiteral("/shared.png")).replace(0, 4, QStringLiteral("https")));
    QList<RemoteImageResult> answers;
    QObject first;
    QObject second;
    // On the heap, so that this caller can be destroyed while its load is still running.
    auto gone = std::make_unique<QObject>();
    int goneAnswers = 0;
    loader.load(url, &first, [&](const RemoteImageResult &r) { answers.append(r); });
    loader.load(url, gone.get(), [&](const RemoteImageResult &) { ++goneAnswers; });
    QVERIFY(answers.isEmpty()); // never answered inside load()
    // The request must have reached the server before the second caller asks, so that it joins a
    // load under way rather than one not yet sent.
    QTRY_COMPARE(server.requests(), 1);
    loader.load(url, &second, [&](const RemoteImageResult &r) { answers.append(r); });
    gone.reset(); // a caller that went away is not answered; the load goes on
    // Nothing to wait for: a second request would arrive within this time.
    QTest::qWait(50);
    QCOMPARE(server.requests(), 1);

    server.release(testPng(30, 20), "image/png");
    // Two answers, for first and second. The load began before either second joined or gone was
    // destroyed, and neither event restarts or cancels it.
    QTRY_COMPARE(answers.size(), 2);
    for (const RemoteImageResult &answer : std::as_const(answers)) {
        QCOMPARE(answer.outcome, Outcome::image);
        QCOMPARE(answer.image.size(), QSize(30, 20));
    }
    QCOMPARE(goneAnswers, 0);
    QCOMPARE(server.requests(), 1);
    QCOMPARE(cache.cachedImage(url).size(), QSize(30, 20));
}

QTEST_GUILESS_MAIN(tst_ImageCache)
#include "tst_imagecache.moc"
