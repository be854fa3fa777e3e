/*
 * Shows one shortcut recorder in a real X11 window, gives tests access to its state, and supplies
 * a rival X client that can occupy a key combination. Rendering is prepared before a window or QML
 * exists, then shortcuts and engine are set up, and only then can showPage run, since it needs the
 * engine. The page gathers what the recorder reports in a list property, which the test side reads
 * back. The settings and shortcuts are shared by the whole process, so tearDown has to undo each
 * setup before the next one.
 */
#pragma once

#include "AppSetting.h"
#include "KeyboardShortcuts.h"
#include "QmlModules.h"
#include "TestSandbox.h"
#include "ViewHosting.h"
#include "X11GlobalShortcuts.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// The localized shortcut recorder on a page of its own in a real X11 window,
// with the application's shortcuts in a sandbox; shared by the recorder's
// checks and its gallery.

// A second X client holding one key grab for as long as it lives.
class OtherClient
{
public:
    // Tries the grab on the first screen's root window. X matches modifiers exactly: a grab for
    // Control alone does not cover Control with Num Lock on.
    OtherClient(uint32_t keysym, uint16_t modifiers)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        // Grabs work on keycodes, so the keysym must be on the current keyboard map; of several
        // codes only the first is grabbed.
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        // The checked request waits for the server's answer, so holds() is settled when the
        // constructor returns. A combination another client has already grabbed gives an error
        // here.
        xcb_generic_error_t *error = xcb_request_check(m_connection,
            xcb_grab_key_checked(m_connection, 0, root, modifiers, codes[0], XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC));
        m_holds = error == nullptr;
        free(error);
        free(codes);
        xcb_key_symbols_free(symbols);
    }
    // The server drops a client's grabs when its connection closes, so no explicit ungrab is
    // needed.
    ~OtherClient() { xcb_disconnect(m_connection); }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;
    [[nodiscard]] bool holds() const { return m_holds; }

private:
    xcb_connection_t *m_connection;
    bool m_holds = false;
};

class ShortcutRecorderFixture : public QObject
{
protected:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Set by showPage and usable until tearDown; nothing here deletes it.
    QQuickItem *m_page = nullptr;

    QQuickItem *recorder() const { return m_page->findChild<QQuickItem *>("recorder"); }
    QQuickItem *field() const { return m_page->findChild<QQuickItem *>("shortcutRecorderField"); }
    QString message() const { return recorder()->property("message").toString(); }
    bool recording() const { return recorder()->property("recording").toBool(); }
    // What the recorder reported through its change signal, in order.
    QStringList changes() const { return m_page->property("changes").toStringList(); }

    static void prepareRendering()
    {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        // The renderer the application would choose on this display (on
        // one without a GPU no shaders are compiled for every window).
        ViewHosting::chooseGraphicsBackend();
        // The sandbox's cache folder goes away after each test.
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    }

    void setUpShortcuts()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        AppSetting::resetSharedForTesting();
        // A fixed language keeps the texts independent of the machine's locale.
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::English);
        m_shortcuts = std::make_unique<KeyboardShortcuts>(
            m_sandbox->defaults(), X11GlobalShortcuts::forApplication());
        KeyboardShortcuts::setSharedForTesting(m_shortcuts.get());
    }

    void setUpEngine()
    {
        VELMORA_LINK_QML_MODULE(Velmora_Settings);
        m_engine = std::make_unique<QQmlEngine>();
        addVelmoraQmlImportPath(m_engine.get());
    }

    void tearDown()
    {
        // Reverse order of setup: the window and engine go while the shortcuts and settings their
        // QML uses still exist. The shared pointer is cleared before the object it points to is
        // freed.
        m_window.reset();
        m_engine.reset();
        KeyboardShortcuts::setSharedForTesting(nullptr);
        m_shortcuts.reset();
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void showPage()
    {
        // A cleared shortcut arrives as null and is logged as "none". concat assigns a new array,
        // because a push into the old one would not notify the property.
        static const QByteArray page = R"(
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
        m_window.reset();
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(440, 150);
        QQmlComponent component(m_engine.get());
        component.setData(page, QUrl(QStringLiteral("file:///RecorderPage.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        m_page = qobject_cast<QQuickItem *>(component.create());
        QVERIFY(m_page);
        m_page->setParentItem(m_window->contentItem());
        // setParentItem sets only the visual parent, so ownership is handed to the engine
        // explicitly.
        QQmlEngine::setObjectOwnership(m_page, QQmlEngine::JavaScriptOwnership);
        m_window->show();
        m_window->requestActivate();
        // Key events reach only an active window, and the window system grants activation later.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void clickField()
    {
        const QPointF centre
            = field()->mapToScene(QPointF(field()->width() / 2, field()->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
};
