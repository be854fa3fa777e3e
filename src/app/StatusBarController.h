#pragma once

#include "NotificationCenter.h"
#include "StatusBarIcon.h"
#include "StatusBarTray.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>

class QMenu;
class StatusBarControllerDelegate;

// Owns the application's item in the system tray: a left click toggles the
// compact panel, a right click opens a small menu (Settings, Quit) in the
// current language, and every new history entry shakes the icon. It knows
// no window: clicks and menu choices go to its delegate.
//
// Main thread only. The item is created by setUpStatusItem, not by the
// constructor. Where the desktop has no tray, Velmora runs on without the
// item (the global shortcut and a second launch open the panel) and the
// item shows up as soon as a tray appears.
class StatusBarController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isShaking READ isShaking NOTIFY isShakingChanged)

public:
    using TrayFactory = std::function<std::unique_ptr<StatusBarTray>()>;

    // The item goes into the desktop's tray (StatusBarSystemTray).
    explicit StatusBarController(QObject *parent = nullptr);
    // Tests hand in their own tray and images.
    StatusBarController(
        TrayFactory makeTray, StatusBarIconPaths iconPaths, QObject *parent = nullptr);
    ~StatusBarController() override;

    // Held weakly: `delegate` must also be a QObject (anything else is
    // ignored), and is no longer called once destroyed.
    void setDelegate(StatusBarControllerDelegate *delegate);
    [[nodiscard]] StatusBarControllerDelegate *delegate() const;

    // Creates the item with its image, tool tip, menu and click routing, and
    // shows it. Once; later calls do nothing.
    void setUpStatusItem();
    // Null until setUpStatusItem.
    [[nodiscard]] StatusBarTray *statusItem() const { return m_statusItem.get(); }
    // The item's rectangle on screen; empty without an item, before the tray
    // placed it, and on trays that do not tell.
    [[nodiscard]] QRect statusItemScreenFrame() const;

    // The action of a click on the item.
    void handleClick(StatusBarTray::Click click);
    // Opens the menu at the item, unless the tray host already opened it.
    void showStatusMenu();
    // Fills `menu` anew in the current language: Settings, a separator,
    // Quit (Ctrl+Q).
    void makeStatusMenu(QMenu &menu);
    // The menu attached to the item; null until setUpStatusItem.
    [[nodiscard]] QMenu *statusMenu() const { return m_statusMenu.get(); }

    // Plays the shake once (0.4 s). A request while one runs is dropped,
    // not queued; without an item nothing happens.
    void shake();
    [[nodiscard]] bool isShaking() const { return m_isShaking; }

public Q_SLOTS:
    // The menu items' actions.
    void showSettings();
    void quitApp();

Q_SIGNALS:
    void isShakingChanged(bool isShaking);

protected:
    // Quit's key in the open menu and in every window of the application.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshIcon();
    void showShakeFrame();
    void setShaking(bool shaking);

    TrayFactory m_makeTray;
    StatusBarIconPaths m_iconPaths;
    QPointer<QObject> m_delegateObject;
    StatusBarControllerDelegate *m_delegate = nullptr;
    std::unique_ptr<StatusBarTray> m_statusItem;
    std::unique_ptr<QMenu> m_statusMenu;
    bool m_isShaking = false;

    // The icon at rest and the shake's frames (drawn on the first shake);
    // the same on every panel and in either palette.
    QIcon m_restingIcon;
    QList<QIcon> m_shakeFrames;
    int m_nextShakeFrame = 0;
    QTimer m_shakeTimer;

    NotificationCenter::Token m_languageObserver;
};
