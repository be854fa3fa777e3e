/*
 * Builds the settings window on demand and tears it down on close. show() either raises the open
 * window or creates one, hosts the QML view in it, registers the close handler and fades it in.
 * The QPointer to the window is the state that decides between the two: the close handler clears
 * it, so the next show() starts afresh. Title updates on a language change need a separate call to
 * observeLanguageChanges().
 */
#include "SettingsCoordinator.h"

#include "AppSetting.h"
#include "AppSettingService.h"
#include "KeyableWindow.h"
#include "Localization.h"
#include "SettingsEnvironment.h"
#include "ViewHosting.h"
#include "WindowPresentation.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>

// Registers no observers and builds no window. The update service goes into a QPointer, so it
// reads as null once that object is destroyed.
SettingsCoordinator::SettingsCoordinator(ClipboardService &clipboardService,
    MonitoringService &monitoringService, ExcludedAppsService &excludedAppsService,
    AppInventoryService &appInventoryService, SettingsViewModel &settingsViewModel,
    QObject *updateService, QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , m_appSettingService(std::make_unique<AppSettingService>(AppSetting::shared()))
    , m_clipboardService(clipboardService)
    , m_monitoringService(monitoringService)
    , m_excludedAppsService(excludedAppsService)
    , m_appInventoryService(appInventoryService)
    , m_settingsViewModel(settingsViewModel)
    , m_updateService(updateService)
    , m_engine(engine)
{
}

SettingsCoordinator::~SettingsCoordinator()
{
    // Both observers go first, so neither callback can run on this object while the window is
    // being deleted.
    NotificationCenter::defaultCenter().removeObserver(m_languageChangeObserver);
    QObject::disconnect(m_windowCloseObserver);
    // The window's views use the services this coordinator hands them.
    delete m_settingsWindow.data();
}

void SettingsCoordinator::show()
{
    if (m_settingsWindow) {
        bringWindowToFront(m_settingsWindow);
        return;
    }
    auto *window = new KeyableWindow(QRect(0, 0, windowWidth, windowHeight),
        Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    window->setTitle(localizedText(QStringLiteral("menu_settings")));
    // The minimum equals the initial 780 by 450, so the user can enlarge the window but not shrink
    // it.
    window->setMinimumSize(QSize(windowWidth, windowHeight));
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    // The handler is stored in the window, so it holds a weak pointer and does nothing once the
    // coordinator is gone.
    window->setExitCommandHandler([weak = QPointer<SettingsCoordinator>(this)] {
        if (weak)
            weak->closeSettingsWindow();
    });
    ViewHosting::hostInWindow(
        window, m_engine, [this, window] { return makeSettingsView(window); });
    m_settingsWindow = window;
    observeWindowClose(window);
    presentWindowWithFade(window);
}

// `owner` matters only when no view could be created: it then becomes the environment's parent, so
// the environment is still freed.
QQuickItem *SettingsCoordinator::makeSettingsView(QObject *owner)
{
    SettingsEnvironment::Services services;
    services.appSettingService = m_appSettingService.get();
    services.clipboardService = &m_clipboardService;
    services.monitoringService = &m_monitoringService;
    services.excludedAppsService = &m_excludedAppsService;
    services.appInventoryService = &m_appInventoryService;
    services.settingsViewModel = &m_settingsViewModel;
    services.updateService = m_updateService;
    // Created without a parent because the view that will own it needs it as an initial property.
    auto *environment
        = new SettingsEnvironment(services, [weak = QPointer<SettingsCoordinator>(this)] {
              if (weak && weak->onRequestShowOnboarding)
                  weak->onRequestShowOnboarding();
          });
    QQuickItem *view = ViewHosting::createView(m_engine, QStringLiteral("Velmora.Settings"),
        QStringLiteral("SettingsView"),
        { { QStringLiteral("environment"), QVariant::fromValue(environment) } });
    // One environment per view tree; it goes with the tree (or the window).
    environment->setParent(view ? static_cast<QObject *>(view) : owner);
    return view;
}

void SettingsCoordinator::observeWindowClose(KeyableWindow *window)
{
    QObject::disconnect(m_windowCloseObserver);
    m_windowCloseObserver = connect(window, &KeyableWindow::willClose, this, [this, window] {
        // Clears the pointer only if it still refers to this window, so a late close cannot drop a
        // newer one.
        if (m_settingsWindow == window)
            m_settingsWindow.clear();
        QObject::disconnect(m_windowCloseObserver);
        m_windowCloseObserver = {};
        // Deferred because the window is still emitting willClose; it therefore remains valid for
        // the next call.
        window->deleteLater();
        ViewHosting::releaseMemoryWhenGone(window, m_engine);
    });
}

void SettingsCoordinator::bringWindowToFront(KeyableWindow *window)
{
    WindowPresentation::afterActivationPause(
        window, [window] { WindowPresentation::makeKeyAndOrderFront(window); });
}

void SettingsCoordinator::presentWindowWithFade(KeyableWindow *window)
{
    // Made fully transparent before it is shown, so it does not flash at full opacity ahead of the
    // fade.
    window->setOpacity(0.0);
    WindowPresentation::centerOnScreen(window);
    WindowPresentation::afterActivationPause(window, [this, window] { fadeInWindow(window); });
}

void SettingsCoordinator::fadeInWindow(KeyableWindow *window)
{
    WindowPresentation::makeKeyAndOrderFront(window);
    WindowPresentation::fadeIn(window);
}

void SettingsCoordinator::closeSettingsWindow()
{
    if (m_settingsWindow)
        m_settingsWindow->close();
}

void SettingsCoordinator::observeLanguageChanges()
{
    // Dropping the previous token first keeps repeated calls from stacking observers.
    NotificationCenter::defaultCenter().removeObserver(m_languageChangeObserver);
    m_languageChangeObserver = NotificationCenter::defaultCenter().addObserver(
        appLanguageDidChangeName, this, [this](const QVariantMap &) {
            // With no window open there is nothing to update, as show() looks the title up anew.
            if (m_settingsWindow)
                m_settingsWindow->setTitle(localizedText(QStringLiteral("menu_settings")));
        });
}
