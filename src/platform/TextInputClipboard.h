#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>

class Pasteboard;

// Keeps the application's text inputs (Qt Quick's TextInput, TextField,
// TextEdit, TextArea) from reading the system clipboard on the main thread.
//
// Qt Quick's text inputs follow QClipboard::dataChanged to keep `canPaste`
// current: at every change of the CLIPBOARD selection each of them asks the
// new owner for its formats, on the main thread, and X11 lets a hung owner
// hold that request for seconds. While this object exists they do not follow
// the clipboard: QClipboard::dataChanged is left without receivers before Qt
// handles a selection notice (the XFixes event on Qt's connection), so
// `canPaste` is only worked out when something reads it. Nothing in this
// application may rely on QClipboard::dataChanged; the change count
// (SystemPasteboard) follows QClipboard::changed, which is untouched.
//
// Paste (Ctrl+V, Shift+Insert) into an editable text input reads the
// clipboard through the pasteboard's step-by-step read, away from the main
// thread and with the reader's deadlines, and commits the text when it has
// come, replacing the selection as Qt's own paste does. A hung owner leaves
// the field as it was. Pasting the PRIMARY selection (middle button,
// Ctrl+Shift+Insert) is left to Qt.
//
// Create one after the QGuiApplication and before any text input; main
// thread only.
class TextInputClipboard : public QObject, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    using PasteboardProvider = std::function<Pasteboard &()>;

    // `pasteboard` defaults to Pasteboard::general(), asked at each paste.
    explicit TextInputClipboard(PasteboardProvider pasteboard = {}, QObject *parent = nullptr);
    ~TextInputClipboard() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void paste(QObject *textInput);

    PasteboardProvider m_pasteboard;
    // The first XFixes event code on Qt's connection; 0 without X11/XFixes.
    quint8 m_xfixesFirstEvent = 0;
};
