#include "KeyboardShortcuts.h"
#include "PostedEvents.h"
#include "TestSandbox.h"
#include "UserDefaults.h"
#include "X11GlobalShortcuts.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// Global shortcuts on a real X server (Xvfb), driven with xdotool. A second
// X client, for the "combination already taken" cases, is a second xcb
// connection opened by the test.

namespace {

const QString name = QStringLiteral("toggleCompactPanel");

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY2(process.waitForFinished(10000), "xdotool did not finish");
    QCOMPARE(process.exitCode(), 0);
}

// Another X client that can hold key grabs on the root window.
class OtherClient
{
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~OtherClient()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    // Grabs keysym with the modifier mask; true when the server agreed.
    bool grab(uint32_t keysym, uint16_t modifiers)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        if (!codes)
            return false;
        const xcb_keycode_t code = codes[0];
        free(codes);
        xcb_generic_error_t *error = xcb_request_check(m_connection,
            xcb_grab_key_checked(m_connection, 0, m_root, modifiers, code, XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC));
        free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t *m_symbols = nullptr;
};

} // namespace

class TestKeyboardShortcutsX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;
    int m_calls = 0;

    // Lets every X event the last xdotool run produced arrive and be dealt
    // with: a round trip to the server, then the calls those events queued.
    void settle()
    {
        QGuiApplication::sync();
        QVERIFY(handlePostedEvents());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
    }

    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        auto backend = X11GlobalShortcuts::forApplication();
        QVERIFY(backend);
        m_shortcuts
            = std::make_unique<KeyboardShortcuts>(m_sandbox->defaults(), std::move(backend));
        m_calls = 0;
        m_shortcuts->onKeyUp(name, this, [this] { ++m_calls; });
    }

    void cleanup()
    {
        m_shortcuts.reset();
        m_sandbox.reset();
    }

    void registeredCombinationCallsTheHandlerOncePerPress_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("xdotoolKeys");
        QTest::addColumn<bool>("capsLock");
        QTest::newRow("ctrl+alt+k") << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::AltModifier)
                                    << "ctrl+alt+k" << false;
        QTest::newRow("with caps lock on")
            << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::AltModifier) << "ctrl+alt+k" << true;
        QTest::newRow("super+shift+space")
            << int(Qt::Key_Space) << int(Qt::MetaModifier | Qt::ShiftModifier)
            << "super+shift+space" << false;
        QTest::newRow("F9 alone") << int(Qt::Key_F9) << 0 << "F9" << false;
    }

    void registeredCombinationCallsTheHandlerOncePerPress()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, xdotoolKeys);
        QFETCH(bool, capsLock);

        QCOMPARE(
            m_shortcuts->setShortcut(name, KeyboardShortcut(key, Qt::KeyboardModifiers(modifiers))),
            KeyboardShortcuts::Status::Registered);
        if (capsLock)
            xdotool({ "key", "Caps_Lock" });
        xdotool({ "key", xdotoolKeys });
        QTRY_COMPARE(m_calls, 1);
        xdotool({ "key", xdotoolKeys });
        QTRY_COMPARE(m_calls, 2);
        settle();
        QCOMPARE(m_calls, 2);
        if (capsLock)
            xdotool({ "key", "Caps_Lock" });
    }

    void heldCombinationCallsTheHandlerOnce()
    {
        QCOMPARE(m_shortcuts->setShortcut(
                     name, KeyboardShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier)),
            KeyboardShortcuts::Status::Registered);
        xdotool({ "keydown", "ctrl+alt+k" });
        // Held longer than the server's auto-repeat delay, so repeats
        // happen: the time held is what this checks.
        QTest::qWait(1200);
        QCOMPARE(m_calls, 0); // a key-up handler: nothing while held
        xdotool({ "keyup", "ctrl+alt+k" });
        QTRY_COMPARE(m_calls, 1);
        settle();
        QCOMPARE(m_calls, 1);
    }

    void combinationHeldByAnotherClientIsRefused()
    {
        OtherClient other;
        QVERIFY(other.grab(0x6a /* j */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        QSignalSpy failed(m_shortcuts.get(), &KeyboardShortcuts::registrationFailed);
        const KeyboardShortcut taken(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("refused the key combination Ctrl\\+Alt\\+J"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot take Ctrl\\+Alt\\+J"));
        QCOMPARE(m_shortcuts->setShortcut(name, taken), KeyboardShortcuts::Status::Refused);
        QCOMPARE(failed.count(), 1);
        QVERIFY(!m_shortcuts->hasShortcut(name));

        // A refusal takes nothing half: the other client still has its key
        // and our handler does not run.
        xdotool({ "key", "ctrl+alt+j" });
        settle();
        QCOMPARE(m_calls, 0);
    }

    void storedCombinationHeldByAnotherClientIsReportedAtStart()
    {
        const KeyboardShortcut taken(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
        m_sandbox->defaults().setValue(KeyboardShortcuts::defaultsKey("other"), taken.toJson());
        OtherClient other;
        QVERIFY(other.grab(0x6a, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        QSignalSpy failed(m_shortcuts.get(), &KeyboardShortcuts::registrationFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the key combination"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not available"));
        m_shortcuts->onKeyUp("other", this, [] {});
        QCOMPARE(failed.count(), 1);
        QCOMPARE(m_shortcuts->status("other"), KeyboardShortcuts::Status::Refused);
    }

    void plainKeyIsNotTaken()
    {
        QCOMPARE(m_shortcuts->setShortcut(name, KeyboardShortcut(Qt::Key_A, Qt::NoModifier)),
            KeyboardShortcuts::Status::NotAllowed);
        // Nobody holds a: another client can take it, and typing it does
        // not reach our handler.
        OtherClient other;
        QVERIFY(other.grab(0x61, 0));
        xdotool({ "key", "a" });
        settle();
        QCOMPARE(m_calls, 0);
    }

    void recordingAndReleaseGiveTheCombinationBack()
    {
        QCOMPARE(m_shortcuts->setShortcut(
                     name, KeyboardShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier)),
            KeyboardShortcuts::Status::Registered);
        {
            OtherClient other;
            QVERIFY(!other.grab(0x6b, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        }

        m_shortcuts->beginRecording();
        xdotool({ "key", "ctrl+alt+k" });
        settle();
        QCOMPARE(m_calls, 0);
        {
            OtherClient other;
            QVERIFY(other.grab(0x6b, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        } // the other client's grab ends with its connection
        m_shortcuts->endRecording();
        xdotool({ "key", "ctrl+alt+k" });
        QTRY_COMPARE(m_calls, 1);

        // What the application does at exit.
        m_shortcuts->releaseAll();
        OtherClient other;
        QVERIFY(other.grab(0x6b, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        QVERIFY(other.grab(0x6b, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
    }
};

QTEST_MAIN(TestKeyboardShortcutsX11)
#include "tst_keyboardshortcuts_x11.moc"
