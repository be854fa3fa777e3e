/*
 * Drives KeyboardShortcutRecorder objects directly through handleKeyPress() and checks their
 * message, their signals and the stored shortcuts. init() installs m_shortcuts as the shared
 * KeyboardShortcuts, and that is how the recorders, which are never handed it, come to act on the
 * same object the tests inspect. Recorders live on the stack of a test, so they are gone before
 * cleanup() withdraws the shared object. Signal spies are created at chosen points, so their
 * counts cover just the steps after them.
 */
#include "AppSetting.h"
#include "KeyboardShortcutRecorder.h"
#include "KeyboardShortcuts.h"
#include "TestSandbox.h"

#include <QSignalSpy>
#include <QtTest>

// The recorder's state without a window, over a package that has no
// system-wide shortcuts (as on a desktop without any facility for them).

class TestShortcutRecorder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;

    const KeyboardShortcut ctrlAltV { Qt::Key_V, Qt::ControlModifier | Qt::AltModifier };

private Q_SLOTS:
    void init()
    {
        // The sandbox comes first because the shortcuts are built over its defaults.
        m_sandbox = std::make_unique<TestSandbox>();
        AppSetting::resetSharedForTesting();
        // The tests compare with English text such as "Ctrl, Alt or Super", so the language must
        // not depend on the machine.
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::English);
        m_shortcuts = std::make_unique<KeyboardShortcuts>(m_sandbox->defaults(), nullptr);
        KeyboardShortcuts::setSharedForTesting(m_shortcuts.get());
    }

    void cleanup()
    {
        // The shared pointer is a plain one into m_shortcuts, so it is withdrawn before the object
        // goes; the sandbox whose defaults it was given goes last.
        KeyboardShortcuts::setSharedForTesting(nullptr);
        m_shortcuts.reset();
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void withoutGlobalShortcutsTheFieldTellsTheUserWhatToBind()
    {
        KeyboardShortcutRecorder recorder;
        recorder.setName("toggleCompactPanel");
        QVERIFY(recorder.message().isEmpty()); // nothing recorded yet

        recorder.startRecording();
        QSignalSpy userChanged(&recorder, &KeyboardShortcutRecorder::userChanged);
        QVERIFY(recorder.handleKeyPress(Qt::Key_V, int(Qt::ControlModifier | Qt::AltModifier)));
        QCOMPARE(userChanged.count(), 1);
        QCOMPARE(
            userChanged.at(0).at(0).toMap().value("text").toString(), QStringLiteral("Ctrl+Alt+V"));
        QVERIFY2(
            recorder.message().contains("velmora --toggle-panel"), qPrintable(recorder.message()));

        // The language changes after the message arose, and no key is pressed again: the message
        // has to follow the current language, not the one in force when it was raised.
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::German);
        QVERIFY2(
            recorder.message().startsWith("Auf diesem Desktop"), qPrintable(recorder.message()));
    }

    void keysOutsideRecordingAreLeftToTheField()
    {
        KeyboardShortcutRecorder recorder;
        recorder.setName("toggleCompactPanel");
        // False tells the caller that the key was not consumed, so nothing may have been stored
        // either.
        QVERIFY(!recorder.handleKeyPress(Qt::Key_V, int(Qt::ControlModifier | Qt::AltModifier)));
        QVERIFY(!m_shortcuts->hasShortcut("toggleCompactPanel"));
        // Modifier keys alone keep the recording waiting for the real key.
        recorder.startRecording();
        QVERIFY(recorder.handleKeyPress(Qt::Key_Control, int(Qt::ControlModifier)));
        QVERIFY(recorder.isRecording());
        QVERIFY(recorder.message().isEmpty());
    }

    void fieldFollowsItsNameAndOtherFields()
    {
        // Stored under "other" alone, so the recorder starts out empty under its first name and
        // the rename is what brings the shortcut in.
        m_shortcuts->setShortcut("other", ctrlAltV);
        KeyboardShortcutRecorder recorder;
        recorder.setName("toggleCompactPanel");
        QVERIFY(!recorder.hasShortcut());
        QSignalSpy changed(&recorder, &KeyboardShortcutRecorder::shortcutChanged);
        recorder.setName("other");
        QCOMPARE(recorder.shortcutText(), QStringLiteral("Ctrl+Alt+V"));
        QCOMPARE(changed.count(), 1);

        // The onboarding guide and the settings page show the same name: a
        // change made in one shows in the other, without a change report.
        KeyboardShortcutRecorder second;
        second.setName("other");
        QSignalSpy userChanged(&recorder, &KeyboardShortcutRecorder::userChanged);
        second.clear();
        // One change came from the rename and one from the clearing in the second recorder.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!recorder.hasShortcut());
        QCOMPARE(userChanged.count(), 0);
    }

    // A key refused for want of a modifier is explained while recording;
    // once the recording is cancelled (Escape, a click on the field, the
    // focus leaving it) the explanation goes with it.
    void cancellingTheRecordingDropsItsMessage_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("escape") << true;
        QTest::newRow("focus lost") << false;
    }

    void cancellingTheRecordingDropsItsMessage()
    {
        QFETCH(bool, byEscape);
        KeyboardShortcutRecorder recorder;
        recorder.setName("toggleCompactPanel");
        recorder.startRecording();
        // Created after startRecording(), so the message appearing makes one and the message going
        // makes two.
        QSignalSpy messageChanged(&recorder, &KeyboardShortcutRecorder::messageChanged);
        // The refused key still counts as handled, and the recording stays open for another try.
        QVERIFY(recorder.handleKeyPress(Qt::Key_A, int(Qt::NoModifier)));
        QVERIFY(recorder.isRecording());
        QVERIFY2(recorder.message().contains("Ctrl, Alt or Super"), qPrintable(recorder.message()));
        QCOMPARE(messageChanged.count(), 1);

        if (byEscape)
            QVERIFY(recorder.handleKeyPress(Qt::Key_Escape, int(Qt::NoModifier)));
        else
            recorder.cancelRecording();
        QVERIFY(!recorder.isRecording());
        QVERIFY2(recorder.message().isEmpty(), qPrintable(recorder.message()));
        QCOMPARE(messageChanged.count(), 2);
        QVERIFY(!m_shortcuts->hasShortcut("toggleCompactPanel"));
    }

    void fieldDestroyedWhileRecordingGivesTheShortcutsBack()
    {
        {
            // The inner scope destroys the recorder in the middle of a recording. Without the
            // release on destruction the shared object would go on recording with no field left to
            // end it.
            KeyboardShortcutRecorder recorder;
            recorder.setName("toggleCompactPanel");
            recorder.startRecording();
            QVERIFY(m_shortcuts->isRecording());
        }
        QVERIFY(!m_shortcuts->isRecording());
    }
};

QTEST_MAIN(TestShortcutRecorder)
#include "tst_shortcutrecorder.moc"
