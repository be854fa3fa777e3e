// Clipboard owners that offer a great many targets: the text among them is
// read within the change's deadline, again and again, and an owner that
// offers more than the reader takes loses its change with a log line.
#include "PasteboardReading.h"
#include "PasteboardTypes.h"
#include "SystemPasteboard.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <xcb/xcb.h>

namespace {

// Run as a second process, this binary owns the clipboard with COUNT
// targets of its own making, each offered twice, and UTF8_STRING last:
//   tst_clipboardtargets_x11 --own-many-targets COUNT TEXT
// It prints "ready" once it owns the selection and quits when it loses it.
const char ownArgument[] = "--own-many-targets";

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

int ownManyTargets(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const int count = atoi(argv[2]);
    const QByteArray text = argv[3];
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = internAtom(c, "CLIPBOARD");
    const xcb_atom_t targets = internAtom(c, "TARGETS");
    const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING");

    // Interned in batches of requests, not one round trip each.
    std::vector<xcb_atom_t> offered { targets };
    std::vector<xcb_atom_t> made;
    for (int first = 0; first < count; first += 4096) {
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (int i = first; i < std::min(count, first + 4096); ++i) {
            const QByteArray name = "application/x-velmora-target-" + QByteArray::number(i);
            cookies.push_back(xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()));
        }
        for (const auto &cookie : cookies) {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
            made.push_back(reply ? reply->atom : XCB_NONE);
            free(reply);
        }
    }
    offered.insert(offered.end(), made.begin(), made.end());
    offered.insert(offered.end(), made.begin(), made.end());
    offered.push_back(utf8);

    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owns = owner && owner->owner == window;
    free(owner);
    if (!owns)
        return 3;
    fputs("ready\n", stdout);
    fflush(stdout);

    // In parts: one request carries no more than the server's maximum.
    const size_t part = size_t(xcb_get_maximum_request_length(c)) - 256; // in atoms
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            free(event);
            break;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
            xcb_selection_notify_event_t notify {};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = request->property ? request->property : request->target;
            if (request->target == targets) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, notify.property,
                    XCB_ATOM_ATOM, 32, 0, nullptr);
                for (size_t at = 0; at < offered.size(); at += part)
                    xcb_change_property(c, XCB_PROP_MODE_APPEND, request->requestor,
                        notify.property, XCB_ATOM_ATOM, 32,
                        uint32_t(std::min(part, offered.size() - at)), offered.data() + at);
            } else if (request->target == utf8) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, notify.property,
                    utf8, 8, uint32_t(text.size()), text.constData());
            } else {
                notify.property = XCB_NONE;
            }
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                reinterpret_cast<const char *>(&notify));
            xcb_flush(c);
        }
        free(event);
    }
    xcb_disconnect(c);
    return 0;
}

struct Outcome
{
    bool done = false;
    bool ok = false;
    PasteboardReading::Status status = PasteboardReading::Status::complete;
    QString text;
    qsizetype typeCount = 0;
};

QCoro::Task<> readText(std::unique_ptr<PasteboardReading> reading, std::shared_ptr<Outcome> outcome)
{
    const QList<PasteboardFlavour> flavours { PasteboardFlavour::string };
    bool ok = co_await reading->loadTypes();
    if (ok)
        ok = co_await reading->load(flavours);
    outcome->ok = ok;
    outcome->status = reading->status();
    outcome->text = reading->snapshot().string().value_or(QString());
    outcome->typeCount = reading->snapshot().types().size();
    outcome->done = true;
}

} // namespace

class TestClipboardTargetsX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SystemPasteboard> m_pasteboard;
    std::unique_ptr<QProcess> m_owner;

    // Starts an owner of `count` targets and waits until this process has
    // seen its change.
    void startOwner(int count, const QByteArray &text)
    {
        const qint64 before = m_pasteboard->changeCount();
        m_owner = std::make_unique<QProcess>();
        m_owner->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_owner->start(QCoreApplication::applicationFilePath(),
            { ownArgument, QString::number(count), QString::fromUtf8(text) });
        QVERIFY(m_owner->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_owner->canReadLine(), 30000);
        QTRY_VERIFY(m_pasteboard->changeCount() > before);
    }

    Outcome read()
    {
        auto outcome = std::make_shared<Outcome>();
        readText(m_pasteboard->read(), outcome);
        // The reader ends every read at its deadline (10 s): a read that is
        // still under way well past it never ends on time.
        if (!QTest::qWaitFor([&] { return outcome->done; }, 30000))
            qWarning("The read did not end");
        return *outcome;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under scripts/with-x-server)");
    }

    void init() { m_pasteboard = std::make_unique<SystemPasteboard>(); }
    void cleanup()
    {
        if (m_owner) {
            m_owner->kill();
            m_owner->waitForFinished();
        }
        m_owner.reset();
        m_pasteboard.reset();
    }

    // Each read lists every target once and reads the text, the first one
    // (no name known) as the ones after it (names known from before).
    void textAmongManyTargetsIsRead_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("a hundred") << 100;
        QTest::newRow("a hundred thousand") << 100'000;
    }
    void textAmongManyTargetsIsRead()
    {
        QFETCH(int, count);
        startOwner(count, "the text among the targets");
        for (int read = 0; read < 3; ++read) {
            const Outcome outcome = this->read();
            QVERIFY(outcome.done);
            QCOMPARE(outcome.status, PasteboardReading::Status::complete);
            QVERIFY(outcome.ok);
            QCOMPARE(outcome.text, QStringLiteral("the text among the targets"));
            // Each target once, and the text.
            QCOMPARE(outcome.typeCount, count + 1);
        }
    }

    // An owner that offers more targets than any real one loses its change,
    // said in the log, before their names are asked for.
    void tooManyTargetsDropTheChange()
    {
        startOwner(int(kClipboardFormatCountLimit), "text");
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("more than 1 MiB of \"TARGETS\"")));
        const Outcome outcome = read();
        QVERIFY(outcome.done);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.status, PasteboardReading::Status::tooLarge);
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], ownArgument) == 0)
        return ownManyTargets(argc, argv);
    QGuiApplication app(argc, argv);
    TestClipboardTargetsX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardtargets_x11.moc"
