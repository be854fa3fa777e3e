#pragma once

#include <QQuickWindow>
#include <QRect>
#include <functional>

// The window class of every application window. It can always take the
// keyboard focus, the frameless compact panel included: the flag that would
// refuse focus is dropped at construction and again when the window is
// shown. Linux desktops know no "main window" distinct from the focused one,
// so the rule that these windows never become main needs no code here.
class KeyableWindow : public QQuickWindow
{
    Q_OBJECT

public:
    explicit KeyableWindow(QWindow *parent = nullptr);
    // Geometry and window flags passed on unchanged (except the focus refusal).
    KeyableWindow(const QRect &contentRect, Qt::WindowFlags flags, QWindow *parent = nullptr);

    [[nodiscard]] static constexpr bool canBecomeKeyWindow() { return true; }
    [[nodiscard]] static constexpr bool canBecomeMainWindow() { return false; }

    // The window's cancel command: called for an Escape that nothing in the
    // window took (an open menu or popup, or a field that uses Escape, keeps
    // it). None by default.
    void setExitCommandHandler(std::function<void()> handler)
    {
        m_exitCommandHandler = std::move(handler);
    }

Q_SIGNALS:
    // The window is closing, whichever way it was closed (its close button,
    // the window menu, close()); not emitted when a close was refused.
    void willClose();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void keepAcceptingFocus();

    std::function<void()> m_exitCommandHandler;
};
