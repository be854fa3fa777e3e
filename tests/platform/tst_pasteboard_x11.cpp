#include "SystemPasteboard.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QMimeData>
#include <QProcess>
#include <QtTest>
#include <memory>
#include <xcb/xcb.h>

using OptionalString = std::optional<QString>;

namespace {

// Run as a second process, this binary owns the clipboard with several
// formats at once (xclip offers one target per process):
//   tst_pasteboard_x11 --serve-clipboard MIME BASE64 [MIME BASE64 ...]
// It prints "ready" once it owns the selection and quits when it loses it.
const char serveArgument[] = "--serve-clipboard";

int serveClipboard(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    auto *mimeData = new QMimeData;
    for (int i = 2; i + 1 < argc; i += 2)
        mimeData->setData(QString::fromUtf8(argv[i]), QByteArray::fromBase64(argv[i + 1]));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mimeData, QClipboard::Clipboard);
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    fputs("ready\n", stdout);
    fflush(stdout);
    return app.exec();
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Waits until Qt has handled every X event the server sent this process
// before the call, by a round trip through Qt's own connection: a property
// change on a window of that connection comes back as an event behind all
// of them, and Qt handles the events of its connection in order. What a
// change makes Qt do (QClipboard's signals) is done by then.
class XEventBarrier : public QAbstractNativeEventFilter
{
public:
    XEventBarrier()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11 ? x11->connection() : nullptr;
        if (!m_connection)
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~XEventBarrier() override
    {
        if (!m_connection)
            return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }

    XEventBarrier(const XEventBarrier &) = delete;
    XEventBarrier &operator=(const XEventBarrier &) = delete;

    [[nodiscard]] bool pass()
    {
        if (!m_connection)
            return false;
        const quint32 sent = ++m_sent;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME,
            XCB_ATOM_STRING, 8, sizeof sent, &sent);
        xcb_flush(m_connection);
        return QTest::qWaitFor([&] { return m_seen >= sent; }, 10000);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<const xcb_property_notify_event_t *>(event)->window == m_window)
            ++m_seen;
        return false;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    quint32 m_sent = 0;
    quint32 m_seen = 0;
};

} // namespace

// Another clipboard client, written as: an xclip target (one format) or, for
// several formats, this binary in serving mode.
struct Owner
{
    QList<std::pair<QString, QByteArray>> formats;
};
Q_DECLARE_METATYPE(Owner)

class TestPasteboardX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SystemPasteboard> m_pasteboard;
    std::unique_ptr<QProcess> m_owner;
    std::unique_ptr<XEventBarrier> m_barrier;

    // Starts another process that owns the clipboard with `owner`'s formats
    // and waits until this process has seen the change.
    void startOwner(const Owner &owner)
    {
        m_owner = std::make_unique<QProcess>();
        if (owner.formats.size() == 1) {
            // -quiet keeps xclip in the foreground, so it is ours to stop.
            m_owner->start("xclip",
                { "-quiet", "-selection", "clipboard", "-t", owner.formats.first().first, "-i" });
            QVERIFY(m_owner->waitForStarted());
            m_owner->write(owner.formats.first().second);
            m_owner->closeWriteChannel();
        } else {
            QStringList arguments { serveArgument };
            for (const auto &[mime, bytes] : owner.formats)
                arguments << mime << QString::fromLatin1(bytes.toBase64());
            m_owner->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_owner->start(QCoreApplication::applicationFilePath(), arguments);
            QVERIFY(m_owner->waitForStarted());
            QTRY_VERIFY(m_owner->canReadLine());
        }
    }

    // Stops the owner process and waits for the notice of its departure, so
    // that notice cannot land in the next test. An owner still running still
    // owns the clipboard: both clients quit when they lose it.
    void stopOwner()
    {
        if (m_owner && m_owner->state() != QProcess::NotRunning) {
            QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::changed);
            m_owner->kill();
            m_owner->waitForFinished();
            changed.wait(2000);
        }
        m_owner.reset();
    }

    // Runs `xclip -o` for a target while the event loop keeps serving the
    // selection: waiting in waitForFinished() would block the very thread
    // that has to answer xclip.
    QByteArray readWithXclip(const QString &target)
    {
        QProcess xclip;
        xclip.start("xclip", { "-o", "-selection", "clipboard", "-t", target });
        if (!xclip.waitForStarted())
            return "<xclip did not start>";
        if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
            xclip.kill();
            xclip.waitForFinished();
            return "<xclip timed out>";
        }
        return xclip.readAllStandardOutput();
    }

    // Events for a change arrive asynchronously: a second notice of it (which
    // would be a fault) has turned up once every event the X server sent
    // before now has been handled.
    [[nodiscard]] bool settleEvents() { return m_barrier->pass(); }

private Q_SLOTS:
    void initTestCase() { m_barrier = std::make_unique<XEventBarrier>(); }
    void cleanupTestCase() { m_barrier.reset(); }

    void init() { m_pasteboard = std::make_unique<SystemPasteboard>(); }

    void cleanup()
    {
        stopOwner();
        m_pasteboard.reset();
    }

    void seesEachChangeOfAnotherClientOnce_data()
    {
        QTest::addColumn<Owner>("owner");
        QTest::addColumn<QStringList>("expectedTypes");
        QTest::addColumn<OptionalString>("string");
        QTest::addColumn<QString>("dataType");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("paths");

        const QByteArray png = pngOf([] {
            QImage image(7, 3, QImage::Format_ARGB32);
            image.fill(Qt::blue);
            return image;
        }());

        QTest::newRow("plain text")
            << Owner { { { "text/plain", "hello clipboard" } } }
            << QStringList { NSPasteboardTypeString } << OptionalString("hello clipboard")
            << QString() << QByteArray() << QStringList();
        QTest::newRow("korean text")
            << Owner { { { "UTF8_STRING", "안녕하세요, 세계" } } }
            << QStringList { NSPasteboardTypeString } << OptionalString("안녕하세요, 세계")
            << QString() << QByteArray() << QStringList();
        QTest::newRow("html") << Owner { { { "text/html", "<p>Hi <b>there</b></p>" } } }
                              << QStringList { NSPasteboardTypeHTML } << OptionalString()
                              << NSPasteboardTypeHTML << QByteArray("<p>Hi <b>there</b></p>")
                              << QStringList();
        QTest::newRow("rtf") << Owner { { { "text/rtf", "{\\rtf1\\ansi Hi}" } } }
                             << QStringList { NSPasteboardTypeRTF } << OptionalString()
                             << NSPasteboardTypeRTF << QByteArray("{\\rtf1\\ansi Hi}")
                             << QStringList();
        QTest::newRow("png") << Owner { { { "image/png", png } } }
                             << QStringList { NSPasteboardTypePNG } << OptionalString()
                             << NSPasteboardTypePNG << png << QStringList();
        QTest::newRow("two files")
            << Owner { { { "text/uri-list",
                   "file:///tmp/one%20file.txt\r\nfile:///tmp/two.png\r\n" } } }
            << QStringList { URIListMimeType } << OptionalString() << QString() << QByteArray()
            << QStringList { "/tmp/one file.txt", "/tmp/two.png" };
        QTest::newRow("gnome copied files")
            << Owner { { { "x-special/gnome-copied-files",
                   "copy\nfile:///home/u/A\nfile:///home/u/B" } } }
            << QStringList { GnomeCopiedFilesMimeType } << OptionalString() << QString()
            << QByteArray() << QStringList { "/home/u/A", "/home/u/B" };
        QTest::newRow("text with password hint")
            << Owner { { { "text/plain", "hunter2" }, { "x-kde-passwordManagerHint", "secret" } } }
            << QStringList { NSPasteboardTypeString, PasteboardTypeConcealed }
            << OptionalString("hunter2") << QString() << QByteArray() << QStringList();
        QTest::newRow("text with marker formats")
            << Owner { { { "text/plain", "otp 123456" }, { "org.nspasteboard.TransientType", "" },
                   { "org.nspasteboard.ConcealedType", "" } } }
            << QStringList { NSPasteboardTypeString, PasteboardTypeTransient,
                   PasteboardTypeConcealed }
            << OptionalString("otp 123456") << QString() << QByteArray() << QStringList();
    }

    void seesEachChangeOfAnotherClientOnce()
    {
        QFETCH(Owner, owner);
        QFETCH(QStringList, expectedTypes);
        QFETCH(OptionalString, string);
        QFETCH(QString, dataType);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, paths);

        const qint64 before = m_pasteboard->changeCount();
        startOwner(owner);
        QTRY_COMPARE(m_pasteboard->changeCount(), before + 1);
        QVERIFY(settleEvents());
        QCOMPARE(m_pasteboard->changeCount(), before + 1);

        const PasteboardSnapshot snapshot = m_pasteboard->snapshot();
        QCOMPARE(snapshot.changeCount(), before + 1);
        // Owners add protocol-level and alias targets of their own; what
        // matters is that every expected type is there, in this order.
        QStringList types = snapshot.types();
        types.removeIf([&](const QString &type) { return !expectedTypes.contains(type); });
        QCOMPARE(types, expectedTypes);
        QCOMPARE(snapshot.string(), string);
        if (!dataType.isEmpty())
            QCOMPARE(snapshot.data(dataType), std::optional<QByteArray>(data));
        QStringList urlPaths;
        for (const QUrl &url : snapshot.urls())
            urlPaths << url.toLocalFile();
        QCOMPARE(urlPaths, paths);
        if (dataType == NSPasteboardTypePNG)
            QCOMPARE(snapshot.image().size(), QSize(7, 3));

        // The live reads agree with the snapshot.
        QCOMPARE(m_pasteboard->string(), string);
        QCOMPARE(m_pasteboard->types(), snapshot.types());
    }

    void ownerQuittingIsOneChangeAndLeavesNothing()
    {
        startOwner(Owner { { { "UTF8_STRING", "short-lived" } } });
        // The string is read from the owner directly, so it can be seen
        // before the owner's arrival is counted: wait for both.
        QTRY_VERIFY(m_pasteboard->changeCount() > 0
            && m_pasteboard->string() == OptionalString("short-lived"));
        QVERIFY(settleEvents());
        const qint64 before = m_pasteboard->changeCount();

        stopOwner();
        QTRY_COMPARE(m_pasteboard->changeCount(), before + 1);
        QVERIFY(settleEvents());
        QCOMPARE(m_pasteboard->changeCount(), before + 1);
        const PasteboardSnapshot snapshot = m_pasteboard->snapshot();
        QVERIFY(snapshot.isEmpty());
        QVERIFY(!snapshot.string());
    }

    void ownWriteRaisesTheCountOnceAndOthersCanReadIt()
    {
        // Wait for the notice of the other client's change, not only for its
        // contents: until that notice is handled, this process's idea of the
        // server time predates the other owner's, and the X server refuses a
        // selection claimed with an older time (the write would silently not
        // happen). A user's copy-back always follows newer input events.
        const qint64 start = m_pasteboard->changeCount();
        startOwner(Owner { { { "UTF8_STRING", "someone else's" } } });
        QTRY_COMPARE(m_pasteboard->changeCount(), start + 1);
        QCOMPARE(m_pasteboard->string(), OptionalString("someone else's"));
        const qint64 before = m_pasteboard->changeCount();

        const QString text = QStringLiteral("Grüße, 세계");
        const QByteArray html = "<p>Gr&uuml;&szlig;e, <b>세계</b></p>";
        m_pasteboard->write({ .string = text, .html = html });
        QCOMPARE(m_pasteboard->changeCount(), before + 1);
        QVERIFY(settleEvents());
        QCOMPARE(m_pasteboard->changeCount(), before + 1);

        // Read back from our own data without asking the X server.
        QCOMPARE(m_pasteboard->string(), OptionalString(text));
        QCOMPARE(m_pasteboard->data(NSPasteboardTypeHTML), std::optional<QByteArray>(html));

        // Another process sees both flavours.
        QCOMPARE(readWithXclip("UTF8_STRING"), text.toUtf8());
        QCOMPARE(readWithXclip("text/html"), html);
        const QByteArray targets = readWithXclip("TARGETS");
        QVERIFY2(
            targets.contains("text/html") && targets.contains("UTF8_STRING"), targets.constData());
        QCOMPARE(m_pasteboard->changeCount(), before + 1);

        // The next copy by someone else is counted again.
        startOwner(Owner { { { "UTF8_STRING", "next" } } });
        QTRY_COMPARE(m_pasteboard->changeCount(), before + 2);
    }

    void ownWriteOfFilesAndImage()
    {
        const QImage image = [] {
            QImage i(4, 4, QImage::Format_ARGB32);
            i.fill(Qt::green);
            return i;
        }();
        const QList<QUrl> urls { QUrl::fromLocalFile("/tmp/a b.txt"),
            QUrl::fromLocalFile("/tmp/c.txt") };
        const qint64 before = m_pasteboard->changeCount();
        m_pasteboard->write({ .urls = urls, .image = image });
        QCOMPARE(m_pasteboard->changeCount(), before + 1);

        QCOMPARE(
            QUrl::fromEncoded(readWithXclip("text/uri-list").split('\r').first()), urls.first());
        QCOMPARE(readWithXclip("x-special/gnome-copied-files"),
            QByteArray("copy\nfile:///tmp/a%20b.txt\nfile:///tmp/c.txt"));
        QCOMPARE(QImage::fromData(readWithXclip("image/png")).size(), QSize(4, 4));

        // Writing nothing clears the clipboard: one more change, no owner.
        m_pasteboard->write({});
        QCOMPARE(m_pasteboard->changeCount(), before + 2);
        QVERIFY(settleEvents());
        QCOMPARE(m_pasteboard->changeCount(), before + 2);
        QVERIFY(m_pasteboard->types().isEmpty());
    }

    void copyInsideThisProcessIsCounted()
    {
        m_pasteboard->write({ .string = QStringLiteral("ours") });
        const qint64 before = m_pasteboard->changeCount();
        // A text field of this application copying, not through the pasteboard layer.
        QGuiApplication::clipboard()->setText(QStringLiteral("from a text field"));
        QCOMPARE(m_pasteboard->changeCount(), before + 1);
        QVERIFY(settleEvents());
        QCOMPARE(m_pasteboard->changeCount(), before + 1);
        QCOMPARE(m_pasteboard->string(), OptionalString("from a text field"));
    }

    void neverTouchesThePrimarySelection()
    {
        const qint64 before = m_pasteboard->changeCount();
        QGuiApplication::clipboard()->setText(QStringLiteral("selected"), QClipboard::Selection);
        QVERIFY(settleEvents());
        QCOMPARE(m_pasteboard->changeCount(), before);
        m_pasteboard->write({ .string = QStringLiteral("copied") });
        QCOMPARE(
            QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("selected"));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], serveArgument) == 0)
        return serveClipboard(argc, argv);
    QApplication app(argc, argv);
    TestPasteboardX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pasteboard_x11.moc"
