#pragma once

#include "KeyboardShortcutBackend.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QSet>

#include <cstdint>

struct xcb_connection_t;
struct _XCBKeySymbols;

// Global shortcuts on an X11 server: passive key grabs on the root window
// (xcb_grab_key), one per key code of the combination's key symbol and per
// Lock/NumLock state, so Caps Lock or Num Lock being on does not stop the
// shortcut. A grab another client already holds is refused by the server
// (BadAccess); that is reported, never ignored.
//
// Uses Qt's own X connection and sees the key events through a native event
// filter; events of grabbed keys never reach Qt. Auto-repeat of a held key
// (with or without detectable auto-repeat) never gives a second release.
class X11GlobalShortcuts final : public KeyboardShortcutBackend, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // `connection` and `root` of a running QGuiApplication on xcb.
    X11GlobalShortcuts(xcb_connection_t *connection, uint32_t root, QObject *parent = nullptr);
    ~X11GlobalShortcuts() override;

    // The backend of the application's X connection; nullptr when Qt does
    // not run on xcb.
    static std::unique_ptr<X11GlobalShortcuts> forApplication();

    Registration registerShortcut(const QString &name, const KeyboardShortcut &shortcut) override;
    void unregisterShortcut(const QString &name) override;
    void setSuspended(bool suspended) override;
    void releaseAll() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The X key symbol a Qt key stands for (0 when there is none).
    [[nodiscard]] static uint32_t keysymForKey(int key);

private:
    struct Grab
    {
        KeyboardShortcut shortcut;
        QList<uint8_t> keycodes;
        uint16_t modifiers = 0;
        bool active = false;
    };

    bool grab(Grab &grab);
    void ungrab(Grab &grab);
    void refreshKeyboardMapping();
    [[nodiscard]] QString nameForPress(uint8_t keycode, uint16_t state) const;
    void fireRelease(uint8_t keycode);
    // Whether the server has the key down now (false when it cannot tell).
    [[nodiscard]] bool isKeyDown(uint8_t keycode) const;

    xcb_connection_t *m_connection;
    uint32_t m_root;
    _XCBKeySymbols *m_keySymbols = nullptr;
    uint16_t m_numLockMask = 0;
    bool m_suspended = false;
    QHash<QString, Grab> m_grabs;
    // Keys pressed through a grab, until their release: key code -> name.
    QHash<uint8_t, QString> m_down;
    // A release seen, to be reported unless a press of the same key with the
    // same time stamp follows (that pair is auto-repeat).
    QHash<uint8_t, uint32_t> m_pendingRelease;
};
