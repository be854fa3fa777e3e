/*
 * Lets one binary play two parts: a bare X client that owns a window, or the test run that asks
 * X11FrontmostApplication what is in front. startClient() launches the client part and reads the
 * window id from its output, activate() has xdotool bring that window forward, and the answers are
 * compared with the desktop entries that initTestCase() wrote. Clients live until
 * cleanupTestCase(), so windows of earlier cases stay open and a case has to activate its own.
 * Window managers act asynchronously, hence the polling.
 */
#include "BundleInfo.h"
#include "DesktopEntryIndex.h"
#include "TestSandbox.h"
#include "X11FrontmostApplication.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// The frontmost window of a real X server, resolved to its desktop entry.
// Needs a display with a window manager (run under Xvfb with the session
// script). The test starts its own client windows by running itself with
// "--client <instance> <class>".

namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

// A bare X client: one mapped window with the given WM_CLASS and this
// process's _NET_WM_PID. Prints the window id, then serves events until
// killed.
int runClient(const char *instance, const char *className)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = { screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 300, 200, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
        values);
    // WM_CLASS is two strings, each with its own terminator. For "no-such-class" and
    // "No-such-class" that makes 13 + 1 + 13 + 1 = 28 bytes; size() leaves out QByteArray's hidden
    // final zero, so the last one is added by hand.
    QByteArray wmClass = QByteArray(instance) + '\0' + QByteArray(className) + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
        uint32_t(wmClass.size()), wmClass.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        uint32_t(strlen(className)), className);
    const uint32_t pid = uint32_t(getpid());
    // The "by program file" row uses a class that no test entry declares, which leaves this pid to
    // lead from the window to the executable.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_PID"),
        XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
    // xcb buffers requests, so they are sent before the id is printed: the parent may act on the
    // window as soon as it reads the id.
    xcb_flush(c);
    std::printf("%u\n", window);
    // stdout is a pipe here and would be buffered. Without this the parent would wait in vain, as
    // the loop below keeps the process running.
    std::fflush(stdout);
    while (xcb_generic_event_t *event = xcb_wait_for_event(c))
        free(event);
    xcb_disconnect(c);
    return 0;
}

} // namespace

class TestFrontmostX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    QList<QProcess *> m_clients;

    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Gives 0 for a client that prints nothing within ten seconds, exits early or prints no
    // number; no X window has the id 0.
    quint32 startClient(const QString &instance, const QString &className)
    {
        auto *process = new QProcess(this);
        m_clients.append(process);
        process->start(
            QCoreApplication::applicationFilePath(), { "--client", instance, className });
        if (!process->waitForReadyRead(10000))
            return 0;
        return process->readLine().trimmed().toUInt();
    }

    // --sync makes xdotool wait until the window is active. execute() gives a negative value if
    // the program can't be started or crashes, so a missing xdotool also reads as false.
    static bool activate(quint32 window)
    {
        return QProcess::execute("xdotool", { "windowactivate", "--sync", QString::number(window) })
            == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server");
        m_sandbox = std::make_unique<TestSandbox>();
        const QString apps = m_sandbox->dataHome() + "/applications/";
        // The first entry is tied to the client by window class, and its Exec names another
        // program. The second declares no class and is tied by the path of this very binary; the
        // quotes keep a path with spaces in one piece.
        write(apps + "org.velmora.TestClient.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Client\nExec=/bin/false\n"
            "StartupWMClass=velmora-test-client\n");
        write(apps + "org.velmora.ByProgram.desktop",
            "[Desktop Entry]\nType=Application\nName=By Program\nExec=\""
                + QCoreApplication::applicationFilePath().toUtf8() + "\" --client\n");
    }

    void cleanupTestCase()
    {
        for (QProcess *process : std::as_const(m_clients)) {
            process->kill();
            process->waitForFinished(5000);
        }
        m_sandbox.reset();
    }

    void resolvesTheActiveWindowToItsEntry_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("by window class") << "velmora-test-client"
                                         << "Velmora-test-client"
                                         << "org.velmora.TestClient"
                                         << "Test Client";
        QTest::newRow("by program file") << "no-such-class"
                                         << "No-such-class"
                                         << "org.velmora.ByProgram"
                                         << "By Program";
    }

    void resolvesTheActiveWindowToItsEntry()
    {
        QFETCH(QString, instance);
        QFETCH(QString, className);
        QFETCH(QString, expectedId);
        QFETCH(QString, expectedName);

        const quint32 window = startClient(instance, className);
        QVERIFY(window != 0);
        QVERIFY(activate(window));

        XdgDesktopEntryIndex index;
        X11FrontmostApplication frontmost(index);
        // Polls until the window manager has made the change. value_or() lets a missing window
        // count as a mismatch to retry instead of dereferencing an empty optional.
        QTRY_COMPARE(frontmost.frontmostWindow().value_or(FrontmostWindowInfo {}).window, window);
        const std::optional<RunningApplicationInfo> app = frontmost.frontmostApplication();
        QVERIFY(app);
        QCOMPARE(app->bundleIdentifier, std::optional<QString>(expectedId));
        QCOMPARE(app->localizedName, std::optional<QString>(expectedName));
        QCOMPARE(app->bundlePath,
            std::optional<QString>(
                m_sandbox->dataHome() + "/applications/" + expectedId + ".desktop"));
    }

    void fallsBackToTheInputFocus()
    {
        const quint32 window = startClient("velmora-test-client", "Velmora-test-client");
        QVERIFY(window != 0);
        QVERIFY(activate(window));
        XdgDesktopEntryIndex index;
        X11FrontmostApplication frontmost(index);
        // The wait matters: if the window manager set the property after the deletion below, the
        // fallback would not be exercised.
        QTRY_COMPARE(frontmost.frontmostWindow().value_or(FrontmostWindowInfo {}).window, window);

        // A window manager that does not publish the active window.
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_delete_property(c, root, internAtom(c, "_NET_ACTIVE_WINDOW"));
        // The server works through one connection's requests in order, so this reply proves that
        // the focus change and the deletion were processed; a flush would merely send them.
        free(xcb_get_input_focus_reply(
            c, xcb_get_input_focus(c), nullptr)); // both done before we look
        xcb_disconnect(c);

        const std::optional<FrontmostWindowInfo> info = frontmost.frontmostWindow();
        QVERIFY(info);
        QCOMPARE(info->window, window);
        QCOMPARE(frontmost.frontmostApplication()->bundleIdentifier,
            std::optional<QString>("org.velmora.TestClient"));

        // On XWayland the compositor names no X11 window while a native
        // Wayland window is active: the input focus is not asked.
        X11FrontmostApplication xwayland(index, {}, X11FrontmostApplication::Display::xwayland);
        // The client window still holds the input focus that gave the answer above, so the empty
        // result comes from the display kind.
        QVERIFY(!xwayland.frontmostWindow());
        QVERIFY(!xwayland.frontmostApplication());
    }

    // This process runs the binary that org.velmora.ByProgram names, so a lookup by program could
    // find that entry. The expected answer is the identifier set here, because the window belongs
    // to the process itself.
    void ownWindowIsThisApplication()
    {
        BundleInfo::setMainBundleIdentifierForTesting(QString("com.velmora.app"));
        QWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(activate(quint32(window.winId())));

        XdgDesktopEntryIndex index;
        X11FrontmostApplication frontmost(index);
        QTRY_COMPARE(frontmost.frontmostWindow().value_or(FrontmostWindowInfo {}).window,
            quint32(window.winId()));
        QVERIFY(frontmost.frontmostWindow()->ownProcess);
        QCOMPARE(frontmost.frontmostApplication()->bundleIdentifier,
            std::optional<QString>("com.velmora.app"));
        BundleInfo::resetMainBundleIdentifierForTesting();
    }

    void noDisplayGivesNone()
    {
        X11FrontmostApplication frontmost(DesktopEntryIndex::system(), ":987654");
        QVERIFY(!frontmost.frontmostApplication());
    }
};

int main(int argc, char **argv)
{
    // Checked before QGuiApplication exists, so a client talks to the server through its own xcb
    // connection alone. The count must match exactly; other command lines go to the test run.
    if (argc == 4 && std::strcmp(argv[1], "--client") == 0)
        return runClient(argv[2], argv[3]);
    QGuiApplication app(argc, argv);
    TestFrontmostX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frontmost_x11.moc"
