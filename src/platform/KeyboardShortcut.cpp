/*
 * Holds a shortcut as one key plus a set of modifiers, converts it to and from JSON, and decides
 * whether it may be used globally. The constructor normalises both parts, and fromJson ends in it,
 * so recorded and loaded shortcuts take the same form. One table of modifiers drives writing,
 * reading and display, which keeps the names and their order consistent. Reading is strict: a
 * value that is not fully understood gives no shortcut.
 */
#include "KeyboardShortcut.h"

#include <QJsonArray>
#include <QKeySequence>
#include <QStringList>

namespace {

// Qt can also report keypad and group-switch flags with a key press; the constructor drops them
// with this mask.
constexpr Qt::KeyboardModifiers shortcutModifierMask
    = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

struct ModifierName {
    Qt::KeyboardModifier modifier;
    const char *stored;
    const char *shown;
};

// Stored and shown in this order.
constexpr ModifierName modifierNames[] = {
    { Qt::ControlModifier, "Control", "Ctrl" },
    { Qt::AltModifier, "Alt", "Alt" },
    { Qt::ShiftModifier, "Shift", "Shift" },
    { Qt::MetaModifier, "Super", "Super" },
};

// For example, 'a' (97) becomes 97 - 97 + 65 = 65, which is Qt::Key_A; other keys pass unchanged.
int normalizedKey(int key)
{
    // Letters are recorded as their upper-case key, whatever Shift did.
    if (key >= 'a' && key <= 'z')
        return key - 'a' + 'A';
    return key;
}

} // namespace

KeyboardShortcut::KeyboardShortcut(int key, Qt::KeyboardModifiers modifiers)
    : m_key(normalizedKey(key)), m_modifiers(modifiers & shortcutModifierMask)
{
}

QJsonObject KeyboardShortcut::toJson() const
{
    QJsonArray modifiers;
    for (const ModifierName &m : modifierNames) {
        if (m_modifiers.testFlag(m.modifier))
            modifiers.append(QString::fromLatin1(m.stored));
    }
    // The key is written without its modifiers, since fromJson refuses a key text that contains
    // some.
    return QJsonObject {
        { QStringLiteral("key"), QKeySequence(m_key).toString(QKeySequence::PortableText) },
        { QStringLiteral("modifiers"), modifiers },
    };
}

std::optional<KeyboardShortcut> KeyboardShortcut::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue keyValue = object.value(QStringLiteral("key"));
    const QJsonValue modifiersValue = object.value(QStringLiteral("modifiers"));
    // A missing modifiers member means none, but an explicit null is refused.
    if (!keyValue.isString() || keyValue.toString().isEmpty()
        || !(modifiersValue.isArray() || modifiersValue.isUndefined()))
        return std::nullopt;

    const QKeySequence sequence
        = QKeySequence::fromString(keyValue.toString(), QKeySequence::PortableText);
    // "Ctrl+K" fails here for its modifier, and "A, B" because it is a sequence of two keys.
    if (sequence.count() != 1 || sequence[0].keyboardModifiers() != Qt::NoModifier)
        return std::nullopt;
    const int key = sequence[0].key();
    if (key == 0 || key == Qt::Key_unknown || isModifierKey(key))
        return std::nullopt;

    Qt::KeyboardModifiers modifiers;
    for (const QJsonValue &name : modifiersValue.toArray()) {
        bool known = false;
        for (const ModifierName &m : modifierNames) {
            // An element that is not a string reads as an empty string and so matches no name; a
            // repeated name just sets the same flag again.
            if (name.toString() == QLatin1String(m.stored)) {
                modifiers |= m.modifier;
                known = true;
            }
        }
        // Skipping an unknown name would load a different shortcut with fewer modifiers, so the
        // whole value is refused.
        if (!known)
            return std::nullopt;
    }
    return KeyboardShortcut(key, modifiers);
}

// Control and Shift with V give "Ctrl+Shift+V", in table order whatever order the modifiers were
// stored in.
QString KeyboardShortcut::displayText() const
{
    QStringList parts;
    for (const ModifierName &m : modifierNames) {
        if (m_modifiers.testFlag(m.modifier))
            parts.append(QString::fromLatin1(m.shown));
    }
    parts.append(QKeySequence(m_key).toString(QKeySequence::NativeText));
    return parts.join(QLatin1Char('+'));
}

bool KeyboardShortcut::isFunctionKey(int key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}

bool KeyboardShortcut::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

bool KeyboardShortcut::isAllowedAsGlobalShortcut() const
{
    if (!isValid() || isModifierKey(m_key))
        return false;
    if (isFunctionKey(m_key))
        return true;
    // Shift alone is not enough, as Shift+A is ordinary typing; Shift+F5 has already passed as a
    // function key.
    return bool(m_modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}
