#include "ShortcutRecorderFixture.h"
#include "UserDefaults.h"

#include <QJsonArray>
#include <QProcess>

// The localized recorder field on a real X server: recording through the
// control stores the combination and takes it system-wide; the key rules of
// the field; a combination another client holds is explained at the field.

namespace {

const QString name = QStringLiteral("toggleCompactPanel");

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY2(process.waitForFinished(10000), "xdotool did not finish");
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

class TestShortcutRecorderX11 : public ShortcutRecorderFixture
{
    Q_OBJECT

private:
    int m_toggles = 0;

    QString placeholder() const { return recorder()->property("placeholderText").toString(); }

    [[nodiscard]] QJsonObject stored() const
    {
        return m_sandbox->defaults().object(KeyboardShortcuts::defaultsKey(name)).toObject();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        prepareRendering();
    }

    void init()
    {
        setUpShortcuts();
        m_toggles = 0;
        m_shortcuts->onKeyUp(name, this, [this] { ++m_toggles; });

        setUpEngine();
        showPage();
    }

    void cleanup() { tearDown(); }

    void recordingThroughTheFieldStoresAndRegistersTheCombination()
    {
        QCOMPARE(placeholder(), QStringLiteral("Record Shortcut"));

        clickField();
        QVERIFY(recording());
        QVERIFY(m_shortcuts->isRecording());
        QCOMPARE(placeholder(), QStringLiteral("Press keys…"));

        QTest::keyClick(m_window.get(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!recording());
        QVERIFY(!m_shortcuts->isRecording());
        QCOMPARE(changes(), QStringList { "Ctrl+Alt+K" });
        QCOMPARE(stored().value("key").toString(), QStringLiteral("K"));
        QCOMPARE(stored().value("modifiers").toArray(), (QJsonArray { "Control", "Alt" }));
        QCOMPARE(recorder()->property("shortcutText").toString(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(placeholder(), QStringLiteral("Record Shortcut"));
        QVERIFY(message().isEmpty());

        // Taken system-wide: the combination reaches the handler.
        xdotool({ "key", "ctrl+alt+k" });
        QTRY_COMPARE(m_toggles, 1);
    }

    void pressingTheCurrentShortcutWhileRecordingRecordsIt()
    {
        m_shortcuts->setShortcut(
            name, KeyboardShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
        clickField();
        QVERIFY(recording());
        // A real key press through the server: with the grab suspended it
        // goes to the focused field instead of toggling the panel.
        xdotool({ "key", "ctrl+alt+k" });
        QTRY_COMPARE(changes(), QStringList { "Ctrl+Alt+K" });
        QVERIFY(!recording());
        // Nothing to wait for: the press must not reach the handler, and a
        // late one would arrive within this.
        QTest::qWait(200);
        QCOMPARE(m_toggles, 0);
        // And the grab is back afterwards.
        xdotool({ "key", "ctrl+alt+k" });
        QTRY_COMPARE(m_toggles, 1);
    }

    void keyRulesWhileRecording()
    {
        m_shortcuts->setShortcut(
            name, KeyboardShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
        const QJsonObject before = stored();

        // Return and the arrows are swallowed; a plain key is refused with a
        // message; recording goes on.
        clickField();
        for (const int key : { int(Qt::Key_Return), int(Qt::Key_Left), int(Qt::Key_Down) })
            QTest::keyClick(m_window.get(), Qt::Key(key));
        QVERIFY(recording());
        QVERIFY(message().isEmpty());
        QTest::keyClick(m_window.get(), Qt::Key_A);
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ShiftModifier);
        QVERIFY(recording());
        QVERIFY2(message().contains("Ctrl, Alt or Super"), qPrintable(message()));
        QCOMPARE(stored(), before);

        // Escape cancels: nothing changes, no change is reported, and the
        // field shows the previous shortcut without the message.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!recording());
        QVERIFY2(message().isEmpty(), qPrintable(message()));
        QVERIFY(!m_page->findChild<QQuickItem *>("shortcutRecorderMessage")->isVisible());
        QVERIFY(!m_shortcuts->isRecording());
        QCOMPARE(stored(), before);
        QVERIFY(changes().isEmpty());

        // Backspace clears.
        clickField();
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QVERIFY(!recording());
        QCOMPARE(changes(), QStringList { "none" });
        QVERIFY(!m_shortcuts->hasShortcut(name));
        QCOMPARE(placeholder(), QStringLiteral("Record Shortcut"));
    }

    // The field grows with a longer text (a longer translation, a larger
    // font) instead of cutting it, up to its widest.
    void fieldFitsItsText()
    {
        QQuickItem *label = m_page->findChild<QQuickItem *>("shortcutRecorderLabel");
        QVERIFY(label);
        const qreal narrow = field()->width();
        QVERIFY(!label->property("truncated").toBool());
        recorder()->setProperty(
            "placeholderText", QStringLiteral("Tastenkombination aufnehmen und speichern"));
        QTRY_VERIFY(!label->property("truncated").toBool());
        QVERIFY(field()->width() > narrow);
        QVERIFY(field()->width() <= recorder()->property("maximumFieldWidth").toReal());
        QVERIFY(field()->height() >= label->property("implicitHeight").toReal());
        // Beyond the widest the text is cut rather than the window widened.
        recorder()->setProperty("placeholderText", QString(80, QLatin1Char('W')));
        QTRY_COMPARE(field()->width(), recorder()->property("maximumFieldWidth").toReal());
    }

    void clearButtonRemovesTheShortcut()
    {
        m_shortcuts->setShortcut(
            name, KeyboardShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
        auto *button = m_page->findChild<QQuickItem *>("shortcutRecorderClearButton");
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        const QPointF centre
            = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCOMPARE(changes(), QStringList { "none" });
        QVERIFY(!m_shortcuts->hasShortcut(name));
        QVERIFY(!button->isVisible());
    }

    void combinationHeldElsewhereIsExplainedAtTheField()
    {
        m_shortcuts->setShortcut(
            name, KeyboardShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
        OtherClient other(0x6a /* j */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        QVERIFY(other.holds());
        clickField();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the key combination"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot take"));
        QTest::keyClick(m_window.get(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!recording());
        QVERIFY2(
            message().contains("Ctrl+Alt+J is already used by another app"), qPrintable(message()));
        QVERIFY(changes().isEmpty());
        // The previous shortcut stays, and still works.
        QCOMPARE(recorder()->property("shortcutText").toString(), QStringLiteral("Ctrl+Alt+K"));
        xdotool({ "key", "ctrl+alt+k" });
        QTRY_COMPARE(m_toggles, 1);
    }

    void fieldSpeaksTheChosenLanguage()
    {
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::Japanese);
        showPage();
        QCOMPARE(placeholder(), QStringLiteral("ショートカットを記録"));
    }
};

QTEST_MAIN(TestShortcutRecorderX11)
#include "tst_shortcutrecorder_x11.moc"
