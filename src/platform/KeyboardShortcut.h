#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <Qt>
#include <optional>

// One key combination of a global shortcut: a key (a Qt::Key value, letters
// upper case) and the modifiers Control, Alt, Shift and Super (Qt calls
// Super "Meta"). Keypad and group-switch modifiers are never part of it.
//
// Stored form, one JSON object per shortcut name (see KeyboardShortcuts):
//     { "key": "V", "modifiers": ["Control", "Alt"] }
// "key" is the key's portable Qt name ("V", "F5", "Space", "PgUp", ",");
// "modifiers" lists the modifiers that are held, in the order Control, Alt,
// Shift, Super. A value that does not have this form reads as no shortcut.
class KeyboardShortcut
{
public:
    KeyboardShortcut() = default;
    KeyboardShortcut(int key, Qt::KeyboardModifiers modifiers);

    [[nodiscard]] int key() const { return m_key; }
    [[nodiscard]] Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    // A key is set (a default-constructed shortcut is not valid).
    [[nodiscard]] bool isValid() const { return m_key != 0; }

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::optional<KeyboardShortcut> fromJson(const QJsonValue &value);

    // "Ctrl+Alt+V" with the key's name as the keyboard shows it.
    [[nodiscard]] QString displayText() const;

    // F1 to F35: keys that ordinary typing never uses, so they may be taken
    // system-wide without a modifier.
    [[nodiscard]] static bool isFunctionKey(int key);
    // Keys that are only modifiers (Control, Shift, Caps Lock, ...): never a
    // shortcut's key.
    [[nodiscard]] static bool isModifierKey(int key);
    // Whether the combination may be taken from every application: it holds
    // Control, Alt or Super, or its key is a function key. Shift alone is
    // not enough (Shift+A is a capital letter).
    [[nodiscard]] bool isAllowedAsGlobalShortcut() const;

    friend bool operator==(const KeyboardShortcut &a, const KeyboardShortcut &b)
    {
        return a.m_key == b.m_key && a.m_modifiers == b.m_modifiers;
    }

private:
    int m_key = 0;
    Qt::KeyboardModifiers m_modifiers;
};

Q_DECLARE_METATYPE(KeyboardShortcut)
