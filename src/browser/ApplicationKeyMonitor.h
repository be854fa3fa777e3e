#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QKeyEvent;
class QQuickItem;
class QWindow;

// An application-local key-down monitor: an event filter on the application
// object that sees every key press of one window before that window's items
// and shortcuts do. The handler returns true to consume the key. The filter
// is installed while the host item is in a window and removed when it
// leaves one.
//
// It acts only while its host item's window is the focus window. It also
// answers the ShortcutOverride that precedes a key press: a key the handler
// consumes is taken there (the handler runs once, at that point), so no
// Shortcut of the window gets it first. The text-field and popup tests are
// left to the handler (see isEditingText / hasOpenPopup), because the
// navigation stands aside for them and the search shortcut does not.
class ApplicationKeyMonitor : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<bool(const QKeyEvent &)>;

    ApplicationKeyMonitor(QQuickItem *host, Handler handler, QObject *parent = nullptr);
    ~ApplicationKeyMonitor() override;

    // Installs the filter; idempotent. Done by the host's window changes.
    void install();
    // Removes it; idempotent. The monitor stays usable for a later install.
    void remove();
    [[nodiscard]] bool isInstalled() const { return m_installed; }

    // The window keys are judged by (the host item's), or nullptr.
    [[nodiscard]] QWindow *hostWindow() const;

    // Whether the focus of the host's window is in a text input or edit
    // (TextField, TextArea, TextInput, TextEdit).
    [[nodiscard]] static bool isEditingText(QWindow *window);
    // Whether the window shows an open popup (dialog, menu, tooltips aside).
    [[nodiscard]] static bool hasOpenPopup(QWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] bool concernsHostWindow(QObject *receiver) const;

    QPointer<QQuickItem> m_host;
    Handler m_handler;
    bool m_installed = false;
    // The key press that a taken ShortcutOverride announced; swallowed when
    // it arrives, without running the handler again.
    int m_takenKey = 0;
    int m_takenModifiers = 0;
    bool m_hasTakenKey = false;
};
