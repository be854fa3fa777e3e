#pragma once

#include "StatusBarTray.h"

#include <QSystemTrayIcon>

// The status item in the desktop's tray through QSystemTrayIcon: a
// StatusNotifierItem where a watcher runs (KDE, desktops with an
// AppIndicator extension), the XEmbed tray otherwise.
//
// Where no tray exists the item stays hidden and the application runs on:
// Qt watches the XEmbed tray selection and docks the icon as soon as a tray
// takes it.
class StatusBarSystemTray : public StatusBarTray
{
    Q_OBJECT

public:
    explicit StatusBarSystemTray(QObject *parent = nullptr);

    [[nodiscard]] bool isSystemTrayAvailable() const override;
    void setIcon(const QIcon &icon) override;
    [[nodiscard]] QIcon icon() const override;
    void setToolTip(const QString &toolTip) override;
    void setMenu(QMenu *menu) override;
    void openMenu(QMenu *menu) override;
    void show() override;
    [[nodiscard]] QRect geometry() const override;

private:
    QSystemTrayIcon m_trayIcon;
};
