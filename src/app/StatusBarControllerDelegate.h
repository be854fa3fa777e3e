#pragma once

// What the status-bar controller reports to its delegate (the application
// delegate). A delegate must be a QObject as well: the controller holds it
// weakly and stops calling it once it is destroyed.
class StatusBarControllerDelegate
{
public:
    virtual ~StatusBarControllerDelegate() = default;

    // A left click on the status item: show or hide the compact panel.
    virtual void handleToggleCompactPanel() = 0;
    // The status menu's Settings item.
    virtual void showSettingsFromStatusMenu() = 0;
    // End the program.
    virtual void quitApplication() = 0;
};
