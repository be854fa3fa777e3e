/*
 * Turns key presses into a stored shortcut for one name and works out the text and message the
 * field shows. A key passes through handleKeyPress, which ignores it, cancels, clears, or builds a
 * candidate and hands it to the package's setShortcut. Recording switches on and off through
 * setRecording, which suspends and resumes the package's grabs in step with m_recording. Shortcut
 * and status are read from the package on demand, and its change signals are passed on when they
 * concern m_name.
 */
#include "KeyboardShortcutRecorder.h"

#include "Localization.h"

#include <QVariantMap>

KeyboardShortcutRecorder::KeyboardShortcutRecorder(QObject *parent)
    : QObject(parent)
{
    connectPackage();
}

KeyboardShortcutRecorder::~KeyboardShortcutRecorder()
{
    // A field destroyed while recording must not leave the grabs suspended.
    if (m_recording && m_shortcuts)
        m_shortcuts->endRecording();
}

// The pointer is a QPointer, so if the package is destroyed, calls fall back to the shared one
// instead of reaching a dead object.
KeyboardShortcuts &KeyboardShortcutRecorder::shortcuts() const
{
    return m_shortcuts ? *m_shortcuts : KeyboardShortcuts::shared();
}

void KeyboardShortcutRecorder::setShortcuts(KeyboardShortcuts *shortcuts)
{
    // Cancelling comes before the swap so that endRecording reaches the same package that got
    // beginRecording; otherwise the old one would keep its grabs suspended.
    cancelRecording();
    m_shortcuts = shortcuts;
    connectPackage();
    Q_EMIT shortcutChanged();
    Q_EMIT messageChanged();
}

void KeyboardShortcutRecorder::connectPackage()
{
    // Without this, a package replaced by setShortcuts would go on signalling into this object. On
    // the first call the connections are empty and disconnecting does nothing.
    QObject::disconnect(m_changedConnection);
    QObject::disconnect(m_statusConnection);
    if (!m_shortcuts)
        m_shortcuts = &KeyboardShortcuts::shared();
    // Another field for the same name (settings and onboarding) or a reset
    // from elsewhere shows here at once.
    m_changedConnection = connect(
        m_shortcuts, &KeyboardShortcuts::shortcutChanged, this, [this](const QString &name) {
            // The name is compared when the signal arrives, so setName can change m_name without
            // connecting again.
            if (name == m_name)
                Q_EMIT shortcutChanged();
        });
    m_statusConnection = connect(
        m_shortcuts, &KeyboardShortcuts::statusChanged, this, [this](const QString &name) {
            if (name == m_name)
                Q_EMIT messageChanged();
        });
}

void KeyboardShortcutRecorder::setName(const QString &name)
{
    if (m_name == name)
        return;
    // A recording belongs to the old name, so it ends before m_name changes. The message is then
    // cleared directly because messageChanged is emitted below in any case.
    cancelRecording();
    m_name = name;
    m_localMessage.clear();
    if (!m_name.isEmpty())
        shortcuts().ensureRegistered(m_name);
    Q_EMIT nameChanged();
    Q_EMIT shortcutChanged();
    Q_EMIT messageChanged();
}

bool KeyboardShortcutRecorder::hasShortcut() const
{
    return !m_name.isEmpty() && shortcuts().hasShortcut(m_name);
}

QString KeyboardShortcutRecorder::shortcutText() const
{
    const auto recorded = m_name.isEmpty() ? std::nullopt : shortcuts().shortcut(m_name);
    return recorded ? recorded->displayText() : QString();
}

QString KeyboardShortcutRecorder::message() const
{
    // The message of this field's last recording wins over the package's status. After a refused
    // attempt the status may describe the previous shortcut, which says nothing about the key just
    // pressed.
    if (!m_localMessage.isEmpty())
        return m_localMessage;
    if (m_name.isEmpty())
        return {};
    const auto recorded = shortcuts().shortcut(m_name);
    switch (shortcuts().status(m_name)) {
    case KeyboardShortcuts::Status::Refused:
        return localizedFormat(QStringLiteral("settings_shortcut_taken_format"),
            recorded ? recorded->displayText() : QString());
    case KeyboardShortcuts::Status::Unavailable:
        return localizedText(QStringLiteral("settings_shortcut_unavailable_hint"));
    case KeyboardShortcuts::Status::NoSuchKey:
        return localizedText(QStringLiteral("settings_shortcut_no_such_key"));
    case KeyboardShortcuts::Status::NotAllowed:
        return localizedText(QStringLiteral("settings_shortcut_needs_modifier"));
    case KeyboardShortcuts::Status::NoShortcut:
    case KeyboardShortcuts::Status::Registered:
    case KeyboardShortcuts::Status::Pending:
        break;
    }
    return {};
}

void KeyboardShortcutRecorder::startRecording()
{
    if (m_name.isEmpty())
        return;
    setRecording(true);
}

void KeyboardShortcutRecorder::cancelRecording()
{
    // What was said about a key of the cancelled recording no longer
    // applies: the field shows the previous shortcut again, without it.
    if (m_recording)
        setLocalMessage({});
    setRecording(false);
}

void KeyboardShortcutRecorder::clear()
{
    // Grabs resume before the shortcut is removed. With no name or no shortcut the method still
    // ends the recording and drops the message, but does not emit userChanged. The field's
    // shortcutChanged comes from the package's signal, not from here.
    setRecording(false);
    setLocalMessage({});
    if (m_name.isEmpty() || !shortcuts().hasShortcut(m_name))
        return;
    shortcuts().setShortcut(m_name, std::nullopt);
    Q_EMIT userChanged(QVariant::fromValue(nullptr));
}

bool KeyboardShortcutRecorder::handleKeyPress(int key, int modifiers)
{
    if (!m_recording)
        return false;
    // Drops other flags such as Qt::KeypadModifier, so Control with a keypad 5 counts as Control
    // alone, and a plain keypad key counts as unmodified.
    const auto held = Qt::KeyboardModifiers(modifiers)
        & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);

    if (KeyboardShortcut::isModifierKey(key) || key == 0 || key == Qt::Key_unknown)
        return true; // wait for the key that goes with them
    // Escape, Backspace and Delete act on the field only when pressed alone. Control+Delete, for
    // example, goes on to become a candidate.
    if (held == Qt::NoModifier) {
        if (key == Qt::Key_Escape) {
            cancelRecording();
            return true;
        }
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            clear();
            return true;
        }
    }
    // Swallowed whatever modifiers are held, so Control+Left is not recorded either; the recording
    // goes on.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        break;
    }

    const KeyboardShortcut candidate(key, held);
    if (!candidate.isAllowedAsGlobalShortcut()) {
        setLocalMessage(localizedText(QStringLiteral("settings_shortcut_needs_modifier")));
        return true; // keep recording
    }
    // The grabs come back before the new one is taken, so a refusal leaves
    // the previous shortcut working.
    setRecording(false);
    const KeyboardShortcuts::Status result = shortcuts().setShortcut(m_name, candidate);
    switch (result) {
    case KeyboardShortcuts::Status::Refused:
        setLocalMessage(localizedFormat(
            QStringLiteral("settings_shortcut_taken_format"), candidate.displayText()));
        return true;
    case KeyboardShortcuts::Status::NoSuchKey:
        setLocalMessage(localizedText(QStringLiteral("settings_shortcut_no_such_key")));
        return true;
    case KeyboardShortcuts::Status::NotAllowed:
        setLocalMessage(localizedText(QStringLiteral("settings_shortcut_needs_modifier")));
        return true;
    // Registered, Pending and Unavailable all count as recorded. For Unavailable, message() then
    // shows the hint from the package's status, since the local message is emptied below.
    default:
        break;
    }
    // An earlier key of this recording may have left the missing-modifier message standing.
    setLocalMessage({});
    Q_EMIT shortcutChanged();
    Q_EMIT userChanged(shortcutValue(candidate));
    return true;
}

QVariant KeyboardShortcutRecorder::shortcutValue(const std::optional<KeyboardShortcut> &shortcut)
{
    // A QVariant holding nullptr reaches QML as null, whereas a default QVariant would arrive as
    // undefined.
    if (!shortcut)
        return QVariant::fromValue(nullptr);
    return QVariantMap {
        { QStringLiteral("key"), shortcut->key() },
        { QStringLiteral("modifiers"), int(shortcut->modifiers().toInt()) },
        { QStringLiteral("text"), shortcut->displayText() },
    };
}

void KeyboardShortcutRecorder::setRecording(bool recording)
{
    // This guard keeps beginRecording and endRecording in pairs: starting twice suspends once, and
    // cancelling an idle field does not call the package.
    if (m_recording == recording)
        return;
    m_recording = recording;
    if (recording) {
        shortcuts().beginRecording();
        setLocalMessage({});
    } else {
        shortcuts().endRecording();
    }
    Q_EMIT recordingChanged();
}

void KeyboardShortcutRecorder::setLocalMessage(const QString &message)
{
    if (m_localMessage == message)
        return;
    m_localMessage = message;
    Q_EMIT messageChanged();
}
