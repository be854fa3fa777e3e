/*
 * Puts the recorder field into one state after another by real clicks and key events in the
 * fixture's window, and saves a picture of each. Every test gets fresh shortcuts and a fresh
 * engine from init(), and calls showPage() itself once the shortcut or language it needs is in
 * place. The QTRY checks before most shots wait until the state to be shown has been reached.
 */
#include "ShortcutRecorderFixture.h"
#include "WindowShots.h"

// The localized recorder field in each of its states, for people to look
// at: <build>/screenshots/shortcut-recorder-*.png.

namespace {

const QString name = QStringLiteral("toggleCompactPanel");

} // namespace

class TestShortcutRecorderGallery : public ShortcutRecorderFixture
{
    Q_OBJECT

    void shoot(const QString &shotName)
    {
        // A failed check returns from shoot() only: the test is marked as failed, but its caller
        // carries on.
        QVERIFY2(WindowShots::save(m_window.get(), QStringLiteral("shortcut-recorder-") + shotName),
            qPrintable(shotName));
    }

    void setKnownShortcut()
    {
        m_shortcuts->setShortcut(
            name, KeyboardShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here leaves out all the tests of the class.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the gallery shows the field on an X server");
        prepareRendering();
    }

    void init()
    {
        setUpShortcuts();
        setUpEngine();
    }

    void cleanup() { tearDown(); }

    // Idle, recording, and with a combination recorded.
    void recordingStates()
    {
        showPage();
        shoot("idle");
        clickField();
        QTRY_VERIFY(recording());
        shoot("recording");
        QTest::keyClick(m_window.get(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY(!recording());
        shoot("recorded");
    }

    // A key without Ctrl, Alt or Super is refused with a message.
    void needsModifier()
    {
        setKnownShortcut();
        showPage();
        clickField();
        QTest::keyClick(m_window.get(), Qt::Key_A);
        // Shift alone does not satisfy the rule, so Shift+A is refused just as A is.
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ShiftModifier);
        QTRY_VERIFY(!message().isEmpty());
        shoot("needs-modifier");
    }

    // A combination another client holds is explained at the field.
    void taken()
    {
        setKnownShortcut();
        showPage();
        // Holds Ctrl+Alt+J, the combination pressed below, for as long as the variable is in
        // scope.
        OtherClient other(0x6a /* j */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        QVERIFY(other.holds());
        clickField();
        // Expected warnings have to be announced before the key press that causes them; one that
        // never comes fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the key combination"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot take"));
        QTest::keyClick(m_window.get(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY(!message().isEmpty());
        shoot("taken");
    }

    void japanese()
    {
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::Japanese);
        showPage();
        shoot("ja-idle");
        clickField();
        QTest::keyClick(m_window.get(), Qt::Key_A);
        QTRY_VERIFY(!message().isEmpty());
        shoot("ja-needs-modifier");
        // Ends the recording that the refused key left open.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
    }
};

QTEST_MAIN(TestShortcutRecorderGallery)
#include "tst_shortcutrecorder_gallery.moc"
