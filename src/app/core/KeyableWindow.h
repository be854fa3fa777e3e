#pragma once

#include <QQuickWindow>
#include <QRect>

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

protected:
    void showEvent(QShowEvent *event) override;

private:
    void keepAcceptingFocus();
};
