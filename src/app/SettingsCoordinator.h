#pragma once

#include "KeyableWindow.h"
#include "NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AppInventoryService;
class AppSettingService;
class ClipboardService;
class ExcludedAppsService;
class MonitoringService;
class QQmlEngine;
class QQuickItem;
class SettingsViewModel;

// Owns the settings window: builds it on the first request, brings an open
// one forward instead of making a second, keeps its title in the chosen
// language and forgets it when it closes (the next request builds a new
// window and a new view tree). Main thread only.
class SettingsCoordinator : public QObject
{
    Q_OBJECT

public:
    static constexpr int windowWidth = 780;
    static constexpr int windowHeight = 450;

    // The services are shared with the application delegate and must outlive
    // the coordinator; it owns its own AppSettingService. `updateService` may
    // be null.
    SettingsCoordinator(ClipboardService &clipboardService, MonitoringService &monitoringService,
        ExcludedAppsService &excludedAppsService, AppInventoryService &appInventoryService,
        SettingsViewModel &settingsViewModel, QObject *updateService, QQmlEngine &engine,
        QObject *parent = nullptr);
    ~SettingsCoordinator() override;

    // Set by the delegate: shows the onboarding guide even when completed.
    std::function<void()> onRequestShowOnboarding;

    void show();
    void observeLanguageChanges();

    [[nodiscard]] KeyableWindow *settingsWindow() const { return m_settingsWindow; }

private:
    [[nodiscard]] QQuickItem *makeSettingsView(QObject *owner);
    void observeWindowClose(KeyableWindow *window);
    void bringWindowToFront(KeyableWindow *window);
    void presentWindowWithFade(KeyableWindow *window);
    void fadeInWindow(KeyableWindow *window);
    void closeSettingsWindow();

    QPointer<KeyableWindow> m_settingsWindow;
    QMetaObject::Connection m_windowCloseObserver;
    NotificationCenter::Token m_languageChangeObserver;
    std::unique_ptr<AppSettingService> m_appSettingService;
    ClipboardService &m_clipboardService;
    MonitoringService &m_monitoringService;
    ExcludedAppsService &m_excludedAppsService;
    AppInventoryService &m_appInventoryService;
    SettingsViewModel &m_settingsViewModel;
    QPointer<QObject> m_updateService;
    QQmlEngine &m_engine;
};
