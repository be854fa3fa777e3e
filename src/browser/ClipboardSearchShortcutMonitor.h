#pragma once

#include <QQuickItem>
#include <memory>

class ApplicationKeyMonitor;
class QKeyEvent;

// Ctrl+F of a history window's search header: an invisible item that, while
// its window has the focus, takes Ctrl+F (also with Caps Lock) and asks for
// the search field's focus in a later turn of the event loop
// (`focusRequested`). It acts while another field, or the search field
// itself, is being edited, and while the list's navigation is suspended;
// Ctrl+Shift+F, Ctrl+Alt+F and Ctrl+Meta+F pass on.
class ClipboardSearchShortcutMonitor : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ClipboardSearchShortcutMonitor(QQuickItem *parent = nullptr);
    ~ClipboardSearchShortcutMonitor() override;

    // The rule without the window test: true when the key is consumed.
    bool handleSearchShortcut(const QKeyEvent &event);

Q_SIGNALS:
    void focusRequested();

private:
    std::unique_ptr<ApplicationKeyMonitor> m_monitor;
};
