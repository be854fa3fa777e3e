/*
 * Links the shortcuts recorded in the preferences to a backend that takes them system-wide, and
 * runs a name's handlers when its combination is released. A name reaches the backend through
 * setShortcut, or through registerName when ensureRegistered finds no entry for it in m_status.
 * Immediate answers and later registrationFinished signals pass through the same mapping to a
 * status, and setStatus announces a status only when it differs from the one held. Recording
 * suspends the backend and mutes the handlers.
 */
#include "KeyboardShortcuts.h"

#include "Logging.h"
#include "PortalGlobalShortcuts.h"
#include "UserDefaults.h"
#include "X11GlobalShortcuts.h"

#include <QCoreApplication>

namespace {

std::unique_ptr<KeyboardShortcuts> &ownedShared()
{
    static std::unique_ptr<KeyboardShortcuts> instance;
    return instance;
}

KeyboardShortcuts *&sharedOverride()
{
    static KeyboardShortcuts *instance = nullptr;
    return instance;
}

// Unavailable leaves the switch and shares the last return, so a value outside the enum reads as
// Unavailable too.
KeyboardShortcuts::Status statusFor(KeyboardShortcutBackend::Registration result)
{
    switch (result) {
    case KeyboardShortcutBackend::Registration::Registered:
        return KeyboardShortcuts::Status::Registered;
    case KeyboardShortcutBackend::Registration::Pending:
        return KeyboardShortcuts::Status::Pending;
    case KeyboardShortcutBackend::Registration::Refused:
        return KeyboardShortcuts::Status::Refused;
    case KeyboardShortcutBackend::Registration::NoSuchKey:
        return KeyboardShortcuts::Status::NoSuchKey;
    case KeyboardShortcutBackend::Registration::Unavailable:
        break;
    }
    return KeyboardShortcuts::Status::Unavailable;
}

// NotAllowed is left out: it is decided in this class before the backend is asked, so statusFor
// never yields it.
bool isFailure(KeyboardShortcuts::Status status)
{
    return status == KeyboardShortcuts::Status::Refused
        || status == KeyboardShortcuts::Status::Unavailable
        || status == KeyboardShortcuts::Status::NoSuchKey;
}

} // namespace

KeyboardShortcuts::KeyboardShortcuts(
    UserDefaults &defaults, std::unique_ptr<KeyboardShortcutBackend> backend, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_backend(std::move(backend))
{
    if (m_backend) {
        connect(m_backend.get(), &KeyboardShortcutBackend::keyReleased, this,
            &KeyboardShortcuts::handleKeyReleased);
        connect(m_backend.get(), &KeyboardShortcutBackend::registrationFinished, this,
            &KeyboardShortcuts::applyBackendResult);
    }
}

KeyboardShortcuts::~KeyboardShortcuts() = default;

KeyboardShortcuts &KeyboardShortcuts::shared()
{
    if (KeyboardShortcuts *o = sharedOverride())
        return *o;
    auto &owned = ownedShared();
    if (!owned) {
        owned = std::make_unique<KeyboardShortcuts>(UserDefaults::standard(), createSystemBackend());
        // The X server drops a closed connection's grabs anyway; giving them
        // back while the connection is still open is the polite way.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, owned.get(),
                &KeyboardShortcuts::releaseAll);
        }
    }
    return *owned;
}

void KeyboardShortcuts::setSharedForTesting(KeyboardShortcuts *shortcuts)
{
    sharedOverride() = shortcuts;
    // Clearing the override also destroys the owned instance, so a reference obtained from
    // shared() earlier must not be used after this.
    if (!shortcuts)
        ownedShared().reset();
}

std::unique_ptr<KeyboardShortcutBackend> KeyboardShortcuts::createSystemBackend()
{
    // Must come first: a Wayland session often runs an X server as well (XWayland), where key
    // grabs would miss what is typed into native Wayland windows.
    if (PortalGlobalShortcuts::isWaylandSession())
        return std::make_unique<PortalGlobalShortcuts>();
    return X11GlobalShortcuts::forApplication();
}

QString KeyboardShortcuts::defaultsKey(const QString &name)
{
    return QStringLiteral("globalShortcut.") + name;
}

std::optional<KeyboardShortcut> KeyboardShortcuts::shortcut(const QString &name) const
{
    return KeyboardShortcut::fromJson(m_defaults.object(defaultsKey(name)));
}

KeyboardShortcuts::Status KeyboardShortcuts::setShortcut(
    const QString &name, const std::optional<KeyboardShortcut> &shortcut)
{
    if (!shortcut) {
        if (m_backend)
            m_backend->unregisterShortcut(name);
        // Read before the removal. It is also true for a stored value that does not parse, so
        // clearing such a value still emits shortcutChanged, while clearing an empty name does
        // not.
        const bool had = m_defaults.contains(defaultsKey(name));
        m_defaults.removeObject(defaultsKey(name));
        setStatus(name, Status::NoShortcut);
        if (had)
            Q_EMIT shortcutChanged(name);
        return Status::NoShortcut;
    }
    if (!shortcut->isAllowedAsGlobalShortcut())
        return Status::NotAllowed;

    // Stays so without a backend; the combination is then still stored below, and the failure is
    // signalled after that.
    Status result = Status::Unavailable;
    if (m_backend) {
        result = statusFor(m_backend->registerShortcut(name, *shortcut));
        // The refused call has already dropped what the name held in the backend. The preferences
        // are not written yet, so the old combination can be read from them and taken again: with
        // Ctrl+Alt+V working and Ctrl+Alt+C refused, Ctrl+Alt+V is registered once more, its
        // outcome becomes the status, and the caller gets Refused.
        if (result == Status::Refused || result == Status::NoSuchKey) {
            qCWarning(velmoraLog("KeyboardShortcuts")).noquote()
                << "Cannot take" << shortcut->displayText() << "for" << name;
            // Keep what worked before.
            if (const auto previous = this->shortcut(name))
                applyBackendResult(name, m_backend->registerShortcut(name, *previous));
            Q_EMIT registrationFailed(name, result);
            return result;
        }
    }
    // Stored before the status is set: status() looks at the preferences first, so a statusChanged
    // listener would otherwise still read NoShortcut for a new name.
    m_defaults.setValue(defaultsKey(name), shortcut->toJson());
    setStatus(name, result);
    if (result == Status::Unavailable)
        Q_EMIT registrationFailed(name, result);
    Q_EMIT shortcutChanged(name);
    return result;
}

void KeyboardShortcuts::reset(const QStringList &names)
{
    for (const QString &name : names)
        setShortcut(name, std::nullopt);
}

void KeyboardShortcuts::onKeyUp(const QString &name, QObject *context, std::function<void()> handler)
{
    m_handlers[name].append({ QPointer<QObject>(context), std::move(handler) });
    ensureRegistered(name);
}

void KeyboardShortcuts::ensureRegistered(const QString &name)
{
    // An entry of any kind counts, a failed one included, so a refused combination is not asked
    // for again here.
    if (!m_status.contains(name))
        registerName(name);
}

KeyboardShortcuts::Status KeyboardShortcuts::status(const QString &name) const
{
    // The preferences outrank m_status. A stored combination that was not registered yet reads as
    // Pending when there is a backend.
    if (!hasShortcut(name))
        return Status::NoShortcut;
    return m_status.value(name, m_backend ? Status::Pending : Status::Unavailable);
}

void KeyboardShortcuts::beginRecording()
{
    // Only the outermost call suspends: two nested recordings take the depth 0, 1, 2, 1, 0, with
    // one suspend at the first step and one resume at the last.
    if (m_recordingDepth++ == 0 && m_backend)
        m_backend->setSuspended(true);
}

void KeyboardShortcuts::endRecording()
{
    // An unmatched call is ignored. At a depth of -1 the next beginRecording would not see 0 and
    // would leave the combinations taken.
    if (m_recordingDepth == 0)
        return;
    if (--m_recordingDepth == 0 && m_backend)
        m_backend->setSuspended(false);
}

void KeyboardShortcuts::releaseAll()
{
    if (m_backend)
        m_backend->releaseAll();
    // With the entries gone, a later ensureRegistered or onKeyUp registers the name afresh. No
    // statusChanged is emitted.
    m_status.clear();
}

void KeyboardShortcuts::registerName(const QString &name)
{
    const auto recorded = shortcut(name);
    if (!recorded) {
        // Kept as an entry too, so ensureRegistered does not come back here for this name.
        setStatus(name, Status::NoShortcut);
        return;
    }
    if (!recorded->isAllowedAsGlobalShortcut()) {
        // Written by hand or by an older version: never take a plain key.
        qCWarning(velmoraLog("KeyboardShortcuts")).noquote()
            << "Not taking" << recorded->displayText() << "for" << name
            << "system-wide: it has no Control, Alt or Super";
        setStatus(name, Status::NotAllowed);
        Q_EMIT registrationFailed(name, Status::NotAllowed);
        return;
    }
    if (!m_backend) {
        setStatus(name, Status::Unavailable);
        Q_EMIT registrationFailed(name, Status::Unavailable);
        return;
    }
    applyBackendResult(name, m_backend->registerShortcut(name, *recorded));
}

void KeyboardShortcuts::applyBackendResult(
    const QString &name, KeyboardShortcutBackend::Registration result)
{
    const Status status = statusFor(result);
    setStatus(name, status);
    if (isFailure(status)) {
        if (status != Status::Unavailable) {
            qCWarning(velmoraLog("KeyboardShortcuts")).noquote()
                << "The global shortcut" << name << "is not available:" << status;
        }
        Q_EMIT registrationFailed(name, status);
    }
}

void KeyboardShortcuts::setStatus(const QString &name, Status status)
{
    // A name without an entry counts as changed, so its first status is emitted whatever it is.
    // The new value is inserted before the signal, so listeners can read it.
    const auto it = m_status.constFind(name);
    if (it != m_status.cend() && it.value() == status)
        return;
    m_status.insert(name, status);
    Q_EMIT statusChanged(name);
}

void KeyboardShortcuts::handleKeyReleased(const QString &name)
{
    if (isRecording())
        return;
    // A handler may add or remove handlers: run over a copy.
    const QList<Handler> handlers = m_handlers.value(name);
    // The context is tested right before each run, so a handler that destroys another handler's
    // context keeps that one from running.
    for (const Handler &handler : handlers) {
        if (handler.context && handler.run)
            handler.run();
    }
    // Looked up only now, since the handlers may have changed the hash. Entries with a destroyed
    // context are dropped here, after a release, not at the moment the context dies.
    auto it = m_handlers.find(name);
    if (it != m_handlers.end())
        it->removeIf([](const Handler &h) { return h.context.isNull(); });
}
