/*
 * Turns named shortcuts into passive key grabs on the root window and follows the grabbed keys
 * through Qt's native event stream. registerShortcut() translates a Qt key to a keysym and then to
 * key codes, and stores them as a Grab under the shortcut's name. nativeEventFilter() matches
 * incoming events against those grabs, remembers held keys in m_down and tells real releases from
 * auto-repeat by way of m_pendingRelease. Grabs depend on the current keyboard mapping and Num
 * Lock bit, so they must be given back before either is refreshed and taken again afterwards.
 */
#include "X11GlobalShortcuts.h"

#include "Logging.h"

#include <QChar>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

// Caps Lock and Num Lock are left out, so they do not affect matching: a state of 0x14 (Control
// plus Mod2) is compared as 0x04.
constexpr uint16_t relevantModifiers
    = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

constexpr uint32_t numLockKeysym = 0xff7f;

// Alt is taken to be Mod1 and Meta to be Mod4. Other Qt modifiers, such as the keypad flag, are
// dropped.
uint16_t xModifiers(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

struct KeyPair
{
    int key;
    uint32_t keysym;
};

// Keys whose keysym follows from no arithmetic rule in keysymForKey(). Return and Enter are
// separate entries because the main key and the keypad key have different keysyms.
constexpr KeyPair specialKeys[] = {
    { Qt::Key_Escape, 0xff1b },
    { Qt::Key_Tab, 0xff09 },
    { Qt::Key_Backtab, 0xfe20 },
    { Qt::Key_Backspace, 0xff08 },
    { Qt::Key_Return, 0xff0d },
    { Qt::Key_Enter, 0xff8d },
    { Qt::Key_Insert, 0xff63 },
    { Qt::Key_Delete, 0xffff },
    { Qt::Key_Pause, 0xff13 },
    { Qt::Key_Print, 0xff61 },
    { Qt::Key_SysReq, 0xff15 },
    { Qt::Key_Clear, 0xff0b },
    { Qt::Key_Home, 0xff50 },
    { Qt::Key_End, 0xff57 },
    { Qt::Key_Left, 0xff51 },
    { Qt::Key_Up, 0xff52 },
    { Qt::Key_Right, 0xff53 },
    { Qt::Key_Down, 0xff54 },
    { Qt::Key_PageUp, 0xff55 },
    { Qt::Key_PageDown, 0xff56 },
    { Qt::Key_Menu, 0xff67 },
    { Qt::Key_Help, 0xff6a },
    { Qt::Key_VolumeDown, 0x1008ff11 },
    { Qt::Key_VolumeMute, 0x1008ff12 },
    { Qt::Key_VolumeUp, 0x1008ff13 },
    { Qt::Key_MediaPlay, 0x1008ff14 },
    { Qt::Key_MediaStop, 0x1008ff15 },
    { Qt::Key_MediaPrevious, 0x1008ff16 },
    { Qt::Key_MediaNext, 0x1008ff17 },
    { Qt::Key_HomePage, 0x1008ff18 },
    { Qt::Key_LaunchMail, 0x1008ff19 },
    { Qt::Key_Search, 0x1008ff1b },
    { Qt::Key_Calculator, 0x1008ff1d },
};

} // namespace

X11GlobalShortcuts::X11GlobalShortcuts(xcb_connection_t *connection, uint32_t root, QObject *parent)
    : KeyboardShortcutBackend(parent)
    , m_connection(connection)
    , m_root(root)
{
    // The key symbols must be loaded before the first registerShortcut(), which finds no key codes
    // without them.
    refreshKeyboardMapping();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    // The filter goes first, so that no event reaches this object while its grabs are being
    // dropped.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    // After the application object is gone its X connection is closed, and
    // the server has dropped our grabs with it.
    if (QGuiApplication::instance())
        releaseAll();
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
}

// Returns null when Qt does not run on X11. The connection is Qt's own and is only borrowed, which
// is why the grabbed keys show up in Qt's native event filter. The grabs go on the root of the
// first screen.
std::unique_ptr<X11GlobalShortcuts> X11GlobalShortcuts::forApplication()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return nullptr;
    return std::make_unique<X11GlobalShortcuts>(connection, screen->root);
}

// Returns 0 for a key without a known keysym, which registerShortcut() reports as NoSuchKey.
uint32_t X11GlobalShortcuts::keysymForKey(int key)
{
    // Qt names letter keys by their capitals, while Shift travels separately in the modifiers, so
    // 'K' (0x4b) becomes the unshifted 'k' (0x6b).
    if (key >= 'A' && key <= 'Z')
        return uint32_t(key - 'A' + 'a');
    if (key >= 0x20 && key <= 0x7e)
        return uint32_t(key);
    // Both ranges are contiguous: F5 is four past F1 and gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return uint32_t(0xffbe + (key - Qt::Key_F1));
    for (const KeyPair &pair : specialKeys) {
        if (pair.key == key)
            return pair.keysym;
    }
    if (key >= 0xa0 && key <= 0xff) {
        // Latin-1: key symbols are the code points; letters in lower case.
        const char16_t lower = QChar(char16_t(key)).toLower().unicode();
        return lower <= 0xff ? uint32_t(lower) : uint32_t(key);
    }
    // Other characters use the Unicode keysym range, in lower case: key 0x0416 becomes 0x01000436.
    // Qt's own keys that stand for no character carry the 0x01000000 bit and must not be mistaken
    // for code points.
    if (key > 0xff && key < 0x110000 && !(key & 0x01000000))
        return 0x01000000u | uint32_t(QChar::toLower(char32_t(key)));
    return 0;
}

// Replaces whatever the name stood for. The old grab is given back first, so after NoSuchKey or
// Refused the name has no shortcut at all.
KeyboardShortcutBackend::Registration X11GlobalShortcuts::registerShortcut(
    const QString &name, const KeyboardShortcut &shortcut)
{
    unregisterShortcut(name);
    Grab entry;
    entry.shortcut = shortcut;
    entry.modifiers = xModifiers(shortcut.modifiers());
    const uint32_t keysym = keysymForKey(shortcut.key());
    if (keysym != 0 && m_keySymbols) {
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_keySymbols, keysym)) {
            // One symbol can sit on several keys, and each of them should trigger the shortcut.
            // The list ends with XCB_NO_SYMBOL and is ours to free.
            for (xcb_keycode_t *c = codes; *c != XCB_NO_SYMBOL; ++c) {
                if (!entry.keycodes.contains(*c))
                    entry.keycodes.append(*c);
            }
            free(codes);
        }
    }
    if (entry.keycodes.isEmpty())
        return Registration::NoSuchKey;
    // While suspended the entry is only stored, and Registered is returned without asking the
    // server. A refusal then surfaces in setSuspended(false) through registrationFinished.
    if (!m_suspended && !grab(entry))
        return Registration::Refused;
    m_grabs.insert(name, entry);
    return Registration::Registered;
}

void X11GlobalShortcuts::unregisterShortcut(const QString &name)
{
    auto it = m_grabs.find(name);
    if (it == m_grabs.end())
        return;
    ungrab(*it);
    m_grabs.erase(it);
}

// Suspending gives the keys back to other applications but keeps the entries, so that resuming can
// grab them again. Keys held at the switch are forgotten, and their later release is not reported.
void X11GlobalShortcuts::setSuspended(bool suspended)
{
    if (m_suspended == suspended)
        return;
    m_suspended = suspended;
    m_down.clear();
    m_pendingRelease.clear();
    QStringList refused;
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (suspended)
            ungrab(*it);
        else if (!grab(*it))
            refused.append(it.key());
    }
    // Refused entries are removed after the loop, since removal would invalidate its iterator, and
    // a slot connected to the signal may itself change m_grabs.
    for (const QString &name : std::as_const(refused)) {
        m_grabs.remove(name);
        Q_EMIT registrationFinished(name, Registration::Refused);
    }
}

void X11GlobalShortcuts::releaseAll()
{
    for (Grab &entry : m_grabs)
        ungrab(entry);
    m_grabs.clear();
    m_down.clear();
    m_pendingRelease.clear();
}

// Takes the whole combination or nothing. An entry that is already active is left alone, so
// repeated calls are harmless.
bool X11GlobalShortcuts::grab(Grab &entry)
{
    if (entry.active)
        return true;
    // A grab matches the modifier state exactly, so each lock state needs its own. Control+Alt
    // (0x0c) with Num Lock on Mod2 (0x10) is grabbed as 0x0c, 0x0e, 0x1c and 0x1e. With no Num
    // Lock bit the last two would repeat the first two and are skipped.
    const uint16_t variants[]
        = { 0, XCB_MOD_MASK_LOCK, m_numLockMask, uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask) };
    QList<xcb_void_cookie_t> cookies;
    for (const uint8_t keycode : std::as_const(entry.keycodes)) {
        for (int i = 0; i < 4; ++i) {
            if (i >= 2 && m_numLockMask == 0)
                break;
            // owner_events false: the events come to the root window even
            // while one of our own windows has the focus, so Qt never sees
            // them as ordinary key presses.
            cookies.append(xcb_grab_key_checked(m_connection, 0, m_root,
                uint16_t(entry.modifiers | variants[i]), keycode, XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    // The requests are all queued before the first check, so the server handles them together.
    // Every cookie is checked even after a refusal, so that each error is collected and freed
    // here.
    for (const xcb_void_cookie_t &cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            free(error);
        }
    }
    // Set before the refusal is handled, because ungrab() does nothing for an inactive entry.
    // Releasing a variant that was not obtained has no effect on the server.
    entry.active = true;
    if (refused) {
        // Give back the variants we did get: half a shortcut is none.
        ungrab(entry);
        qCWarning(velmoraLog("KeyboardShortcuts")).noquote()
            << "The X server refused the key combination" << entry.shortcut.displayText()
            << "(another application holds it)";
        return false;
    }
    return true;
}

// Must run with the same m_numLockMask that grab() used; otherwise the Num Lock variants would
// stay grabbed.
void X11GlobalShortcuts::ungrab(Grab &entry)
{
    if (!entry.active)
        return;
    entry.active = false;
    const uint16_t variants[]
        = { 0, XCB_MOD_MASK_LOCK, m_numLockMask, uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask) };
    for (const uint8_t keycode : std::as_const(entry.keycodes)) {
        for (int i = 0; i < 4; ++i) {
            if (i >= 2 && m_numLockMask == 0)
                break;
            xcb_ungrab_key(m_connection, keycode, m_root, uint16_t(entry.modifiers | variants[i]));
        }
    }
    // Ungrab requests expect no reply and would otherwise sit in the output buffer, keeping the
    // keys from other applications.
    xcb_flush(m_connection);
}

// Reloads the symbol table and finds the Num Lock bit again. If either reply is missing, the mask
// stays 0 and shortcuts are grabbed for the Caps Lock variants only.
void X11GlobalShortcuts::refreshKeyboardMapping()
{
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
    m_keySymbols = xcb_key_symbols_alloc(m_connection);

    // The modifier bit Num Lock sets: the one whose key codes include a key
    // producing Num_Lock (usually Mod2).
    m_numLockMask = 0;
    xcb_keycode_t *numLockCodes
        = m_keySymbols ? xcb_key_symbols_get_keycode(m_keySymbols, numLockKeysym) : nullptr;
    xcb_get_modifier_mapping_reply_t *mapping = xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (numLockCodes && mapping) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        // The reply is a table of eight rows, one for each modifier, with perModifier key codes in
        // each. Mod2 is row 4, so a match there gives 1 << 4 = 0x10. Unused slots hold 0 and are
        // skipped.
        for (int modifier = 0; modifier < 8 && !m_numLockMask; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                for (xcb_keycode_t *n = numLockCodes; code && *n != XCB_NO_SYMBOL; ++n) {
                    if (*n == code)
                        m_numLockMask = uint16_t(1u << modifier);
                }
            }
        }
    }
    free(mapping);
    free(numLockCodes);
}

// An empty name means that no active grab fits.
QString X11GlobalShortcuts::nameForPress(uint8_t keycode, uint16_t state) const
{
    const uint16_t modifiers = state & relevantModifiers;
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
        if (it->active && it->modifiers == modifiers && it->keycodes.contains(keycode))
            return it.key();
    }
    return {};
}

// Asks the server for its present key state, which can be ahead of the events read so far. Costs a
// round trip, and a failed query counts as "not down", so the release is then reported.
bool X11GlobalShortcuts::isKeyDown(uint8_t keycode) const
{
    if (!m_connection)
        return false;
    xcb_query_keymap_reply_t *reply
        = xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
    if (!reply)
        return false;
    // The reply has one bit for each key code: key code 38 is bit 6 of byte 4.
    const bool down = (reply->keys[keycode / 8] >> (keycode % 8)) & 1;
    free(reply);
    return down;
}

// Uses the name recorded at the press, so the release is still matched when the modifiers were let
// go first or the shortcut was unregistered meanwhile. The state is cleared before the signal, so
// a slot may safely call back in.
void X11GlobalShortcuts::fireRelease(uint8_t keycode)
{
    const QString name = m_down.take(keycode);
    m_pendingRelease.remove(keycode);
    if (!name.isEmpty() && !m_suspended)
        Q_EMIT keyReleased(name);
}

// Returning true keeps the event from Qt; false lets it through.
bool X11GlobalShortcuts::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks events sent by a client, so it is masked out before types are
    // compared.
    const uint8_t type = event->response_type & ~0x80;

    if (type == XCB_MAPPING_NOTIFY) {
        auto *mappingEvent = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
        if (mappingEvent->request == XCB_MAPPING_POINTER)
            return false;
        // The same key symbol may sit on other key codes now: take the
        // combinations again. Qt must see this event too.
        const bool wasSuspended = m_suspended;
        // Gives the grabs back while the old key codes and Num Lock bit are still known; after the
        // refresh they could no longer be named.
        if (!wasSuspended)
            setSuspended(true);
        if (m_keySymbols)
            xcb_refresh_keyboard_mapping(m_keySymbols, mappingEvent);
        refreshKeyboardMapping();
        // Copied out because registerShortcut() changes m_grabs while the list is walked. No grab
        // is lost by clearing: every entry is inactive by now.
        QHash<QString, KeyboardShortcut> shortcuts;
        for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it)
            shortcuts.insert(it.key(), it->shortcut);
        m_grabs.clear();
        // Restored before registering, so that the shortcuts are grabbed again only if they were
        // grabbed before. Only failures are signalled.
        m_suspended = wasSuspended;
        for (auto it = shortcuts.cbegin(); it != shortcuts.cend(); ++it) {
            const Registration result = registerShortcut(it.key(), it.value());
            if (result != Registration::Registered)
                Q_EMIT registrationFinished(it.key(), result);
        }
        return false;
    }

    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Key events for ordinary windows are Qt's business; those from our grabs name the root
    // window.
    if (key->event != m_root)
        return false;

    if (type == XCB_KEY_PRESS) {
        auto pending = m_pendingRelease.find(key->detail);
        if (pending != m_pendingRelease.end() && pending.value() == key->time) {
            // Release and press with one time stamp: the server repeating a
            // held key. The key is still down.
            m_pendingRelease.erase(pending);
            return true;
        }
        if (m_down.contains(key->detail))
            return true; // detectable auto-repeat: presses without releases
        const QString name = nameForPress(key->detail, key->state);
        if (name.isEmpty())
            return false;
        m_down.insert(key->detail, name);
        return true;
    }

    // The press did not belong to a shortcut, so its release goes to Qt as well.
    if (!m_down.contains(key->detail))
        return false;
    // Without detectable auto-repeat the server sends release+press pairs
    // while a key is held. Report the release only when no such press
    // follows among the events already read.
    const uint8_t keycode = key->detail;
    m_pendingRelease.insert(keycode, key->time);
    // Queued, so that events already waiting are filtered first and a repeat's press can remove
    // the entry. The time stamp ties the call to this release: if a newer one has replaced it, or
    // the entry was cleared, the call does nothing.
    QMetaObject::invokeMethod(
        this,
        [this, keycode, time = key->time] {
            auto it = m_pendingRelease.find(keycode);
            if (it == m_pendingRelease.end() || it.value() != time)
                return;
            // On a loaded machine the repeat's press may not have been read
            // yet: a key the server still has down was not let go.
            if (isKeyDown(keycode)) {
                m_pendingRelease.erase(it);
                return;
            }
            fireRelease(keycode);
        },
        Qt::QueuedConnection);
    return true;
}
