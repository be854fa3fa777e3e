/*
 * Runs CachedAsyncImage views against a local server and compares what each view shows with the
 * number of requests the server counted. Engine, window, server and network manager last for the
 * whole run, while every test gets a new cache and loader, set as the static loader of the view
 * class. A view is built from the QML text outside the window and begins to load once it gets a
 * parent item there. The tests then wait for the view's shown item to become the content or the
 * failure component.
 */
#include "CachedAsyncImage.h"
#include "ImageCache.h"
#include "LinkURLs.h"
#include "LoopbackTlsServer.h"
#include "QmlModules.h"
#include "RemoteImageLoader.h"
#include "RemoteImageProvider.h"
#include "TestImages.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A view with three tell-tale components; the content is a plain Image.
constexpr char kView[] = R"(
import QtQuick
import Velmora.Browser
CachedAsyncImage {
    width: 60; height: 60
    placeholder: Component { Rectangle { objectName: "placeholder" } }
    content: Component { Image { objectName: "content"; fillMode: Image.PreserveAspectCrop } }
    failure: Component { Rectangle { objectName: "failure" } }
}
)";

} // namespace

class tst_ImageCacheView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void loadsWhenShownAndFillsTheCache();
    void httpAndHttpsShareOneEntry();
    void failures_data();
    void failures();
    void addressOfAnotherSchemeFailsWithoutRequest();
    void newAddressStartsAfresh();
    void twoViewsShareOneRequest();
    void loaderErrorIsRetriedByANewView();

private:
    // The path must bring its own leading slash, as nothing is put between it and the port.
    [[nodiscard]] QUrl url(const QString &scheme, const QString &path) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path));
    }
    // A view of `address`, made but not yet in the window.
    CachedAsyncImage *newView(const QUrl &address)
    {
        QQmlComponent component(&m_engine);
        component.setData(kView, QUrl(QStringLiteral("qrc:/tst/View.qml")));
        // Passed as an initial property, the address is in place before the component completes.
        QObject *object = component.createWithInitialProperties({ { "url", address } });
        // Stops the whole run with the QML errors, since callers use the returned view without a
        // null check.
        if (!object)
            qFatal("%s", qPrintable(component.errorString()));
        auto *view = qobject_cast<CachedAsyncImage *>(object);
        // The window owns the view as a QObject, but the view has no parent item yet. That
        // difference is what lets a test hold a view that is not shown.
        view->setParent(&m_window);
        return view;
    }
    CachedAsyncImage *shownView(const QUrl &address)
    {
        CachedAsyncImage *view = newView(address);
        view->setParentItem(m_window.contentItem());
        return view;
    }
    // Tells the components apart by the objectName each root item has in the QML text; empty when
    // the view shows no item.
    static QString shown(const CachedAsyncImage *view)
    {
        return view->shownItem() ? view->shownItem()->objectName() : QString();
    }

    QQmlEngine m_engine;
    QQuickWindow m_window;
    QHttpServer m_server;
    quint16 m_port = 0;
    // Keyed by the route's argument, which has no leading slash: a request for "/a.png" counts
    // under "a.png".
    QHash<QString, int> m_requests;
    QNetworkAccessManager m_network;
    std::unique_ptr<ImageCache> m_cache;
    // Uses the cache and the network manager, so it is declared after both and destroyed before
    // them.
    std::unique_ptr<RemoteImageLoader> m_loader;
};

void tst_ImageCacheView::initTestCase()
{
    VELMORA_LINK_QML_MODULE(Velmora_Browser);
    addVelmoraQmlImportPath(&m_engine);
    trustLoopbackCertificate();
    m_server.route("/<arg>", [this](const QString &name, const QHttpServerRequest &) {
        // Counted before the answer is chosen, so requests that end in an error are counted too.
        ++m_requests[name];
        if (name.startsWith(QLatin1String("missing")))
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        // Answered with a success status, so only the type and the body tell the loader that this
        // is no image.
        if (name.startsWith(QLatin1String("page")))
            return QHttpServerResponse("text/html", QByteArray("<title>Not an image</title>"));
        return QHttpServerResponse("image/png", testPng(80, 40));
    });
    m_port = listenWithLoopbackTls(m_server);
    QVERIFY(m_port != 0);
}

void tst_ImageCacheView::init()
{
    m_requests.clear();
    // Replacing the cache is possible here because cleanup() has already destroyed the loader that
    // referred to the old one.
    m_cache = std::make_unique<ImageCache>();
    m_loader = std::make_unique<RemoteImageLoader>(*m_cache, &m_network);
    CachedAsyncImage::setLoader(m_loader.get());
}

void tst_ImageCacheView::cleanup()
{
    // The views go while the loader still exists. childItems() returns a list of its own, so
    // deleting items does not disturb the loop.
    qDeleteAll(m_window.contentItem()->childItems());
    CachedAsyncImage::setLoader(nullptr);
    m_loader.reset();
    // Objects released with deleteLater() are destroyed now, not in the middle of the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_ImageCacheView::loadsWhenShownAndFillsTheCache()
{
    const QUrl address = url(QStringLiteral("https"), QStringLiteral("/a.png"));
    CachedAsyncImage *view = newView(address);
    // Not shown yet: the placeholder waits, nothing is fetched.
    QCOMPARE(shown(view), QStringLiteral("placeholder"));
    // Nothing to wait for: a request would be on its way within this time.
    QTest::qWait(50);
    QVERIFY(!view->isLoading());
    QVERIFY(m_requests.isEmpty());

    view->setParentItem(m_window.contentItem());
    // Checked without returning to the event loop: setting the parent item starts the load itself.
    QVERIFY(view->isLoading());
    QTRY_COMPARE(shown(view), QStringLiteral("content"));
    QVERIFY(!view->isLoading());
    QVERIFY(!view->loadFailed());
    QCOMPARE(m_requests.value(QStringLiteral("a.png")), 1);
    // The content takes the size of the view, not the 80 by 40 of the served picture.
    QCOMPARE(view->shownItem()->size(), QSizeF(60, 60));
    // The content's Image shows the decoded picture through the provider.
    QObject *image = view->shownItem();
    QCOMPARE(image->property("source").toUrl(), view->imageSource());
    QCOMPARE(image->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(image->property("sourceSize").toSize(), QSize(80, 40));

    // A later view of the address shows the cached image as soon as it is
    // shown, without a request and without building its placeholder.
    CachedAsyncImage *again = shownView(address);
    // No waiting here: a cached image must be on show by the time the parent item is set.
    QCOMPARE(shown(again), QStringLiteral("content"));
    QCOMPARE(m_requests.value(QStringLiteral("a.png")), 1);

    // Views hold their image for the provider only while they live.
    const int held = RemoteImageProvider::heldCount();
    // Two views of one address give a count of 1, so the images are counted and not the views.
    QCOMPARE(held, 1);
    // Deleted by hand because the count has to be read after they are gone; this also takes them
    // out of the window, so cleanup() does not meet them again.
    delete view;
    delete again;
    QCOMPARE(RemoteImageProvider::heldCount(), 0);
}

void tst_ImageCacheView::httpAndHttpsShareOneEntry()
{
    CachedAsyncImage *viaHttp = shownView(url(QStringLiteral("http"), QStringLiteral("/b.png")));
    // The http address is turned into its https form at once, before any answer.
    QCOMPARE(viaHttp->upgradedURL(), url(QStringLiteral("https"), QStringLiteral("/b.png")));
    QTRY_COMPARE(shown(viaHttp), QStringLiteral("content"));
    CachedAsyncImage *viaHttps = shownView(url(QStringLiteral("https"), QStringLiteral("/b.png")));
    QCOMPARE(shown(viaHttps), QStringLiteral("content"));
    QCOMPARE(m_requests.value(QStringLiteral("b.png")), 1);

    // Switching between the two forms keeps the view as it is.
    QSignalSpy imageChanges(viaHttp, &CachedAsyncImage::imageChanged);
    viaHttp->setUrl(url(QStringLiteral("https"), QStringLiteral("/b.png")));
    // Both forms lead to the same upgraded address, so the setter must not drop the image and load
    // it anew.
    QCOMPARE(imageChanges.size(), 0);
    QCOMPARE(shown(viaHttp), QStringLiteral("content"));
}

void tst_ImageCacheView::failures_data()
{
    QTest::addColumn<QString>("name");
    // One row fails by its status, the other by its content under a success status.
    QTest::newRow("404") << "missing.png";
    QTest::newRow("html page") << "page.png";
}

void tst_ImageCacheView::failures()
{
    QFETCH(QString, name);
    const QUrl address = url(QStringLiteral("https"), QLatin1Char('/') + name);
    CachedAsyncImage *view = shownView(address);
    QTRY_COMPARE(shown(view), QStringLiteral("failure"));
    QVERIFY(view->loadFailed());
    QVERIFY(!view->hasImage());
    // The failure is recorded in the cache under the https address, which is what the second view
    // below relies on.
    QVERIFY(m_cache->hasFailed(address));

    // A second view of the address fails at once, without a request.
    CachedAsyncImage *second = shownView(address);
    QCOMPARE(shown(second), QStringLiteral("failure"));
    QCOMPARE(m_requests.value(name), 1);
}

void tst_ImageCacheView::addressOfAnotherSchemeFailsWithoutRequest()
{
    const QString local = QStringLiteral(VELMORA_BINARY_DIR "/view-local.png");
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds a real PNG, so the view can fail only because of the scheme and not because
    // the data is unreadable.
    file.write(testPng(8, 8));
    file.close();

    CachedAsyncImage *view = shownView(QUrl::fromLocalFile(local));
    QCOMPARE(shown(view), QStringLiteral("failure"));
    QVERIFY(!view->isLoading());
    QVERIFY(!m_loader->isLoading(QUrl::fromLocalFile(local)));
    file.remove();

    // Without an address the placeholder stays and nothing happens.
    CachedAsyncImage *none = shownView(QUrl());
    // Nothing to wait for: a load would have started within this time.
    QTest::qWait(50);
    QCOMPARE(shown(none), QStringLiteral("placeholder"));
    QVERIFY(!none->isLoading());
    QVERIFY(!none->loadFailed());
}

void tst_ImageCacheView::newAddressStartsAfresh()
{
    CachedAsyncImage *view = shownView(url(QStringLiteral("https"), QStringLiteral("/c.png")));
    QTRY_COMPARE(shown(view), QStringLiteral("content"));

    view->setUrl(url(QStringLiteral("https"), QStringLiteral("/missing-c.png")));
    // The old image goes as soon as the address changes; it is not kept on show until the new
    // answer arrives.
    QVERIFY(!view->hasImage());
    QVERIFY(view->isLoading());
    QCOMPARE(shown(view), QStringLiteral("placeholder"));
    QTRY_COMPARE(shown(view), QStringLiteral("failure"));

    view->setUrl(url(QStringLiteral("https"), QStringLiteral("/c.png")));
    QCOMPARE(shown(view), QStringLiteral("content")); // cached
    QVERIFY(!view->loadFailed());

    // The answer of a load started for an address the view has left is
    // dropped.
    view->setUrl(url(QStringLiteral("https"), QStringLiteral("/d.png")));
    QVERIFY(view->isLoading());
    view->setUrl(QUrl());
    QVERIFY(!view->isLoading());
    // The load goes on for the cache although the view has left. Waiting for the entry proves that
    // the answer did arrive, so the checks below cannot pass merely by being early.
    QTRY_VERIFY(
        m_cache->cachedImage(url(QStringLiteral("https"), QStringLiteral("/d.png"))).width() > 0);
    QCOMPARE(shown(view), QStringLiteral("placeholder"));
    QVERIFY(!view->hasImage());
}

void tst_ImageCacheView::twoViewsShareOneRequest()
{
    // Holds its answer back until release(), so both views are certain to be loading at the same
    // time.
    RawTlsServer server(RawTlsServer::Mode::Held);
    const QUrl address(server.url(QStringLiteral("/held.png")));
    CachedAsyncImage *first = shownView(address);
    CachedAsyncImage *second = shownView(address);
    QVERIFY(first->isLoading());
    QVERIFY(second->isLoading());
    QTRY_COMPARE(server.requests(), 1);
    // Nothing to wait for: a second request would arrive within this time.
    QTest::qWait(50);
    QCOMPARE(server.requests(), 1);

    server.release(testPng(16, 16), "image/png");
    QTRY_COMPARE(shown(first), QStringLiteral("content"));
    QTRY_COMPARE(shown(second), QStringLiteral("content"));
    QCOMPARE(server.requests(), 1);
}

void tst_ImageCacheView::loaderErrorIsRetriedByANewView()
{
    RawTlsServer server(RawTlsServer::Mode::Silent);
    RemoteImageLimits limits;
    // The server never answers, so this limit is what ends each request; it is short to keep the
    // test quick.
    limits.timeout = 200ms;
    RemoteImageLoader loader(*m_cache, &m_network, limits);
    CachedAsyncImage::setLoader(&loader);
    const QUrl address(server.url(QStringLiteral("/silent.png")));

    CachedAsyncImage *view = shownView(address);
    QTRY_COMPARE(shown(view), QStringLiteral("failure"));
    // Unlike a 404, a timeout leaves no failure mark in the cache, and so a new view may ask
    // again.
    QVERIFY(!m_cache->hasFailed(upgradedToHTTPS(address)));
    // Shown again, the same view does not retry...
    view->setVisible(false);
    view->setVisible(true);
    // Nothing to wait for: a retry would arrive within this time.
    QTest::qWait(50);
    QCOMPARE(server.requests(), 1);
    // ...a new one does.
    CachedAsyncImage *fresh = shownView(address);
    QVERIFY(fresh->isLoading());
    QTRY_COMPARE(server.requests(), 2);
    QTRY_COMPARE(shown(fresh), QStringLiteral("failure"));
    // The local loader ends with this function, so the static pointer goes back to the loader of
    // the fixture first.
    CachedAsyncImage::setLoader(m_loader.get());
}

QTEST_MAIN(tst_ImageCacheView)
#include "tst_imagecache_view.moc"
