#include "TextInputClipboard.h"

#include "Pasteboard.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

bool isTextInput(const QObject *object)
{
    return object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit");
}

bool isReadOnly(const QObject *textInput)
{
    return textInput->property("readOnly").toBool();
}

// Leaves QClipboard::dataChanged without receivers: a text input that was
// created since the last change has connected itself to it.
void detachTextInputs()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        QObject::disconnect(clipboard, &QClipboard::dataChanged, nullptr, nullptr);
}

QCoro::Task<> pasteInto(QPointer<QObject> textInput, std::unique_ptr<PasteboardReading> reading)
{
    if (!co_await reading->loadTypes())
        co_return;
    const QList<PasteboardFlavour> flavours { PasteboardFlavour::string };
    if (!co_await reading->load(flavours))
        co_return;
    const std::optional<QString> text = reading->snapshot().string();
    if (!textInput || !text || text->isEmpty() || isReadOnly(textInput))
        co_return;
    // Committed text replaces the selection and lands at the cursor, through
    // the field's own checks (length, validator) and undo, as a paste does.
    QInputMethodEvent commit;
    commit.setCommitString(*text);
    QCoreApplication::sendEvent(textInput, &commit);
}

} // namespace

TextInputClipboard::TextInputClipboard(PasteboardProvider pasteboard, QObject *parent)
    : QObject(parent)
    , m_pasteboard(pasteboard ? std::move(pasteboard) : PasteboardProvider([]() -> Pasteboard & {
        return Pasteboard::general();
    }))
{
    // Platforms other than xcb may still hand out the X11 interface, with no
    // connection behind it (the offscreen one does).
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr) {
        // Qt has asked for XFixes on its connection already: no round trip.
        const xcb_query_extension_reply_t *xfixes
            = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (xfixes && xfixes->present)
            m_xfixesFirstEvent = xfixes->first_event;
    }
    detachTextInputs();
    if (m_xfixesFirstEvent)
        qApp->installNativeEventFilter(this);
    qApp->installEventFilter(this);
}

TextInputClipboard::~TextInputClipboard()
{
    if (qApp) {
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
    }
}

bool TextInputClipboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    // Qt turns a selection notice into QClipboard's signals right after
    // this filter has seen it.
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) == m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        detachTextInputs();
    return false;
}

bool TextInputClipboard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!key->matches(QKeySequence::Paste) || !isTextInput(watched) || isReadOnly(watched))
        return false;
    // Ctrl+Shift+Insert pastes the PRIMARY selection: Qt's to do.
    if (key->key() == Qt::Key_Insert
        && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    event->accept();
    paste(watched);
    return true;
}

void TextInputClipboard::paste(QObject *textInput)
{
    pasteInto(QPointer<QObject>(textInput), m_pasteboard().read());
}
