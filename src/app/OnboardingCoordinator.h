#pragma once

#include "KeyableWindow.h"
#include "NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QQmlEngine;
class QQuickItem;

// Owns the first-run guide's window. Onboarding counts as completed from the
// moment the last page is confirmed, Escape is pressed or the window closes
// in any way; only "Get started" opens the compact panel afterwards.
// Main thread only.
class OnboardingCoordinator : public QObject
{
    Q_OBJECT

public:
    static constexpr int windowWidth = 560;
    static constexpr int windowHeight = 520;

    // `onRequestShowCompactPanel` shows the compact panel.
    OnboardingCoordinator(std::function<void()> onRequestShowCompactPanel, QQmlEngine &engine,
        QObject *parent = nullptr);
    ~OnboardingCoordinator() override;

    // Shows the guide unless it was completed (`force` shows it anyway). An
    // open guide is only brought forward.
    void show(bool force);
    void observeLanguageChanges();

    [[nodiscard]] KeyableWindow *onboardingWindow() const { return m_onboardingWindow; }
    [[nodiscard]] bool shouldShowPanelOnClose() const { return m_shouldShowPanelOnClose; }

public Q_SLOTS:
    // The guide's last-page button.
    void completeOnboarding();
    // Escape in the guide.
    void cancelOnboarding();

private:
    [[nodiscard]] QQuickItem *makeOnboardingView();
    void handleWindowWillClose(KeyableWindow *window);
    void observeWindowClose(KeyableWindow *window);
    void bringToFront(KeyableWindow *window);
    void presentWindow(KeyableWindow *window);
    static void clearFirstResponder(KeyableWindow *window);

    QPointer<KeyableWindow> m_onboardingWindow;
    QMetaObject::Connection m_windowCloseObserver;
    NotificationCenter::Token m_languageChangeObserver;
    bool m_shouldShowPanelOnClose = false;
    std::function<void()> m_onRequestShowCompactPanel;
    QQmlEngine &m_engine;
};
