#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

class QMenu;

// The one item of the application in the desktop's system tray, as the
// status-bar controller sees it. The real one (StatusBarSystemTray) sits on
// QSystemTrayIcon; tests use a fake.
class StatusBarTray : public QObject
{
    Q_OBJECT

public:
    enum class Click { Left, Right };
    Q_ENUM(Click)

    using QObject::QObject;

    // Whether the desktop offers a tray right now. An item shown while there
    // is none appears by itself as soon as a tray starts.
    [[nodiscard]] virtual bool isSystemTrayAvailable() const = 0;

    virtual void setIcon(const QIcon &icon) = 0;
    [[nodiscard]] virtual QIcon icon() const = 0;
    virtual void setToolTip(const QString &toolTip) = 0;
    // The menu the tray host opens on a right click (not owned).
    virtual void setMenu(QMenu *menu) = 0;
    // Opens `menu` at the item; for a host that reports a right click
    // without opening the menu itself.
    virtual void openMenu(QMenu *menu) = 0;
    virtual void show() = 0;

    // The item on screen; empty while the tray has not placed it, and on
    // trays that do not tell.
    [[nodiscard]] virtual QRect geometry() const = 0;

Q_SIGNALS:
    void clicked(StatusBarTray::Click click);
};
