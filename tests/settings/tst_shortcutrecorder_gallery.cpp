#include "AppSetting.h"
#include "KeyboardShortcuts.h"
#include "QmlModules.h"
#include "TestSandbox.h"
#include "ViewHosting.h"
#include "WindowShots.h"
#include "X11GlobalShortcuts.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// The localized recorder field in each of its states, for people to look
// at: <build>/screenshots/shortcut-recorder-*.png.

namespace {

const QString name = QStringLiteral("toggleCompactPanel");

const QByteArray page = R"(
import QtQuick
import QtQuick.Controls
import Velmora.Core
import Velmora.Settings

Pane {
    width: 440
    height: 150
    Column {
        spacing: 8
        Label { text: Localization.localizedText("settings_show_velmora_shortcut"); font.bold: true }
        LocalizedKeyboardShortcutRecorder {
            objectName: "recorder"
            name: "toggleCompactPanel"
        }
    }
}
)";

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

class TestShortcutRecorderGallery : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_page = nullptr;

    QQuickItem *recorder() const { return m_page->findChild<QQuickItem *>("recorder"); }
    QQuickItem *field() const { return m_page->findChild<QQuickItem *>("shortcutRecorderField"); }
    bool recording() const { return recorder()->property("recording").toBool(); }
    QString message() const { return recorder()->property("message").toString(); }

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

    void shoot(const QString &shotName)
    {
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
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the gallery shows the field on an X server");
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
        VELMORA_LINK_QML_MODULE(Velmora_Settings);
        m_engine = std::make_unique<QQmlEngine>();
        addVelmoraQmlImportPath(m_engine.get());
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
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ShiftModifier);
        QTRY_VERIFY(!message().isEmpty());
        shoot("needs-modifier");
    }

    // A combination another client holds is explained at the field.
    void taken()
    {
        setKnownShortcut();
        showPage();
        OtherClient other(0x6a /* j */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        QVERIFY(other.holds());
        clickField();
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
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
    }
};

QTEST_MAIN(TestShortcutRecorderGallery)
#include "tst_shortcutrecorder_gallery.moc"
