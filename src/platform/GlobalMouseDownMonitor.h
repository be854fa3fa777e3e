#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <functional>

// Reports left and right mouse-button presses anywhere on the desktop, in
// every application's windows, while it is running. On X11 these are the
// XInput2 raw button events of the root window, which reach us whichever
// client the press goes to. Elsewhere (no X11, no XInput2) start() fails and
// nothing is reported.
//
// The handler gets the button (1 left, 3 right) and the pointer position in
// screen coordinates at the time of the press. Main thread only.
class GlobalMouseDownMonitor : public QObject, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    using Handler = std::function<void(int button, const QPoint &globalPosition)>;

    explicit GlobalMouseDownMonitor(Handler handler, QObject *parent = nullptr);
    ~GlobalMouseDownMonitor() override;

    // False when presses cannot be watched here.
    bool start();
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    Handler m_handler;
    bool m_running = false;
    quint8 m_xinputOpcode = 0;
};
