#include "AppSetting.h"
#include "KeyboardShortcuts.h"
#include "QmlModules.h"
#include "TestSandbox.h"
#include "UserDefaults.h"
#include "ViewHosting.h"
#include "X11GlobalShortcuts.h"

#include <QJsonArray>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// The localized recorder field on a real X server: recording through the
// control stores the combination and takes it system-wide; the key rules of
// the field; a combination another client holds is explained at the field.

namespace {

const QString name = QStringLiteral("toggleCompactPanel");

const QByteArray page = R"(
import QtQuick
import QtQuick.Controls
import Velmora.Core
import Velmora.Settings

Pane {
    id: page
    width: 440
    height: 150
    property var changes: []
    Column {
        spacing: 8
        Label { text: Localization.localizedText("settings_show_velmora_shortcut"); font.bold: true }
        LocalizedKeyboardShortcutRecorder {
            objectName: "recorder"
            name: "toggleCompactPanel"
            onChange: (shortcut) => page.changes = page.changes.concat(
                          [shortcut === null ? "none" : shortcut.text])
        }
    }
}
)";

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY2(process.waitForFinished(10000), "xdotool did not finish");
    QCOMPARE(process.exitCode(), 0);
}

// A second X client holding one key grab for as long as it lives.
class OtherClient
{
public:
    OtherClient(uint32_t keysym, uint16_t modifiers)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        xcb_generic_error_t *error = xcb_request_check(m_connection,
            xcb_grab_key_checked(m_connection, 0, root, modifiers, codes[0], XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC));
        m_holds = error == nullptr;
        free(error);
        free(codes);
        xcb_key_symbols_free(symbols);
    }
    ~OtherClient() { xcb_disconnect(m_connection); }
    [[nodiscard]] bool holds() const { return m_holds; }

private:
    xcb_connection_t *m_connection;
    bool m_holds = false;
};

} // namespace

class TestShortcutRecorderX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_page = nullptr;
    int m_toggles = 0;

    QQuickItem *recorder() const { return m_page->findChild<QQuickItem *>("recorder"); }
    QQuickItem *field() const { return m_page->findChild<QQuickItem *>("shortcutRecorderField"); }
    QString placeholder() const { return recorder()->property("placeholderText").toString(); }
    QString message() const { return recorder()->property("message").toString(); }
    bool recording() const { return recorder()->property("recording").toBool(); }
    QStringList changes() const { return m_page->property("changes").toStringList(); }

    void showPage()
    {
        m_window.reset();
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(440, 150);
        QQmlComponent component(m_engine.get());
        component.setData(page, QUrl(QStringLiteral("file:///RecorderPage.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        m_page = qobject_cast<QQuickItem *>(component.create());
        QVERIFY(m_page);
        m_page->setParentItem(m_window->contentItem());
        QQmlEngine::setObjectOwnership(m_page, QQmlEngine::JavaScriptOwnership);
        m_window->show();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void clickField()
    {
        const QPointF centre
            = field()->mapToScene(QPointF(field()->width() / 2, field()->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    [[nodiscard]] QJsonObject stored() const
    {
        return m_sandbox->defaults().object(KeyboardShortcuts::defaultsKey(name)).toObject();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        // The renderer the application would choose on this display (on
        // one without a GPU no shaders are compiled for every window).
        ViewHosting::chooseGraphicsBackend();
        // The sandbox's cache folder goes away after each test.
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    }

    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        AppSetting::resetSharedForTesting();
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::English);
        m_shortcuts = std::make_unique<KeyboardShortcuts>(
            m_sandbox->defaults(), X11GlobalShortcuts::forApplication());
        KeyboardShortcuts::setSharedForTesting(m_shortcuts.get());
        m_toggles = 0;
        m_shortcuts->onKeyUp(name, this, [this] { ++m_toggles; });

        VELMORA_LINK_QML_MODULE(Velmora_Settings);
        m_engine = std::make_unique<QQmlEngine>();
        addVelmoraQmlImportPath(m_engine.get());
        showPage();
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        KeyboardShortcuts::setSharedForTesting(nullptr);
        m_shortcuts.reset();
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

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
