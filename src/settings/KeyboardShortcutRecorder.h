#pragma once

#include "KeyboardShortcuts.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// What the shortcut recorder field does with keys, in C++ so it can be tested
// without a window. The field (KeyboardShortcutRecorderField.qml) forwards
// every key press while it records; this object decides:
//  - Escape cancels the recording, Backspace or Delete clears the shortcut;
//  - Return, Enter and the arrow keys are swallowed (they move and confirm
//    in dialogs; nobody means them as a global shortcut);
//  - a combination without Control, Alt or Super is refused with a message
//    at the field, unless its key is a function key;
//  - any other combination is stored for `name` and registered; a refused
//    registration keeps the previous shortcut and shows why at the field.
// While recording, the package's grabs are suspended, so pressing the
// current shortcut records it instead of triggering it.
class KeyboardShortcutRecorder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool recording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(bool hasShortcut READ hasShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shortcutChanged)
    // A localized explanation to show at the field (refused combination,
    // missing modifier, no global shortcuts on this desktop); empty when
    // all is well.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    explicit KeyboardShortcutRecorder(QObject *parent = nullptr);
    ~KeyboardShortcutRecorder() override;

    // Uses KeyboardShortcuts::shared() unless given another package.
    void setShortcuts(KeyboardShortcuts *shortcuts);

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name);
    [[nodiscard]] bool isRecording() const { return m_recording; }
    [[nodiscard]] bool hasShortcut() const;
    [[nodiscard]] QString shortcutText() const;
    [[nodiscard]] QString message() const;

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void cancelRecording();
    // Removes the shortcut of `name`; emits userChanged(null) when there was one.
    Q_INVOKABLE void clear();
    // A key press while recording; true when the field should accept the
    // event (while recording, every key is accepted).
    Q_INVOKABLE bool handleKeyPress(int key, int modifiers);

    // {key, modifiers, text} of a shortcut, or null for none.
    [[nodiscard]] static QVariant shortcutValue(const std::optional<KeyboardShortcut> &shortcut);

Q_SIGNALS:
    void nameChanged();
    void recordingChanged();
    void shortcutChanged();
    void messageChanged();
    // The user recorded (an object as shortcutValue gives) or cleared (null)
    // the shortcut in this field.
    void userChanged(const QVariant &shortcut);

private:
    KeyboardShortcuts &shortcuts() const;
    void setRecording(bool recording);
    void setLocalMessage(const QString &message);
    void connectPackage();

    QPointer<KeyboardShortcuts> m_shortcuts;
    QMetaObject::Connection m_changedConnection;
    QMetaObject::Connection m_statusConnection;
    QString m_name;
    bool m_recording = false;
    // A message about this field's last recording, which stands until the
    // next recording or change.
    QString m_localMessage;
};
