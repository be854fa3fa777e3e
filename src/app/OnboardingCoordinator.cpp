/*
 * Shows the first-run guide in a fixed-size window and, when the guide is finished rather than
 * cancelled, asks for the compact panel afterwards. Finishing, cancelling and the title bar's
 * close button all end in handleWindowWillClose, which records completion and lets the window go.
 * m_shouldShowPanelOnClose carries the outcome from the button to that handler, so it has to be
 * set before close() is called. The weak m_onboardingWindow tells show whether a guide is already
 * open.
 */
#include "OnboardingCoordinator.h"

#include "AppSetting.h"
#include "KeyableWindow.h"
#include "Localization.h"
#include "MainQueue.h"
#include "ViewHosting.h"
#include "WindowPresentation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <utility>

OnboardingCoordinator::OnboardingCoordinator(
    std::function<void()> onRequestShowCompactPanel, QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , m_onRequestShowCompactPanel(std::move(onRequestShowCompactPanel))
    , m_engine(engine)
{
}

OnboardingCoordinator::~OnboardingCoordinator()
{
    // Observers are removed before the window is deleted, so quitting with the guide open cannot
    // run the close handler, which would record the guide as completed.
    NotificationCenter::defaultCenter().removeObserver(m_languageChangeObserver);
    QObject::disconnect(m_windowCloseObserver);
    delete m_onboardingWindow.data();
}

// `force` skips the completed check but not the open-window check: with a guide already open,
// show(true) brings that one to the front instead of making a second.
void OnboardingCoordinator::show(bool force)
{
    if (!force && AppSetting::shared().hasCompletedOnboarding())
        return;
    if (m_onboardingWindow) {
        bringToFront(m_onboardingWindow);
        return;
    }
    // completeOnboarding leaves this true when it runs without a window; cleared here, so that
    // closing the new guide by its title bar does not open the panel.
    m_shouldShowPanelOnClose = false;
    auto *window = new KeyableWindow(QRect(0, 0, windowWidth, windowHeight),
        Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    window->setTitle(localizedText(QStringLiteral("onboarding_window_title")));
    // Equal minimum and maximum sizes keep the user from resizing the guide.
    window->setMinimumSize(QSize(windowWidth, windowHeight));
    window->setMaximumSize(QSize(windowWidth, windowHeight));
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    // The window holds this handler, so it refers to the coordinator weakly and does nothing once
    // that is gone.
    window->setExitCommandHandler([weak = QPointer<OnboardingCoordinator>(this)] {
        if (weak)
            weak->cancelOnboarding();
    });
    ViewHosting::hostInWindow(window, m_engine, [this] { return makeOnboardingView(); });
    // Stored and observed before it is presented, so that even a very early close is handled.
    m_onboardingWindow = window;
    observeWindowClose(window);
    presentWindow(window);
}

QQuickItem *OnboardingCoordinator::makeOnboardingView()
{
    // A new view starts at the "welcome" step with no launch error showing, whatever step an
    // earlier guide had reached.
    QQuickItem *view = ViewHosting::createView(m_engine, QStringLiteral("Velmora.Settings"),
        QStringLiteral("OnboardingView"),
        { { QStringLiteral("step"), QStringLiteral("welcome") },
            { QStringLiteral("showLaunchAtLoginError"), false },
            { QStringLiteral("launchAtLoginErrorMessage"), QString() } });
    // The view is QML: its `complete` signal is connected by name. The
    // connection ends with this coordinator.
    if (view)
        QObject::connect(view, SIGNAL(complete()), this, SLOT(completeOnboarding()));
    return view;
}

void OnboardingCoordinator::completeOnboarding()
{
    AppSetting::shared().setHasCompletedOnboarding(true);
    // Set before close(), because the close handler reads it. With a window open the panel waits
    // for that handler; without one no close will come, so the request is made directly.
    m_shouldShowPanelOnClose = true;
    if (m_onboardingWindow)
        m_onboardingWindow->close();
    else if (m_onRequestShowCompactPanel)
        m_onRequestShowCompactPanel();
}

// Also the Escape key's path. Cancelling counts as completed too, so the guide does not return at
// the next show(false); it differs from finishing only in leaving the panel closed.
void OnboardingCoordinator::cancelOnboarding()
{
    AppSetting::shared().setHasCompletedOnboarding(true);
    m_shouldShowPanelOnClose = false;
    if (m_onboardingWindow)
        m_onboardingWindow->close();
}

void OnboardingCoordinator::handleWindowWillClose(KeyableWindow *window)
{
    // Closing the guide in any way completes it.
    AppSetting::shared().setHasCompletedOnboarding(true);
    // Reads the outcome and resets it in one step, so it applies to this close alone.
    const bool showPanel = std::exchange(m_shouldShowPanelOnClose, false);
    // The window still exists until its deferred deletion; with the pointer cleared, a show in the
    // meantime builds a new guide instead of raising the closing one.
    if (m_onboardingWindow == window)
        m_onboardingWindow.clear();
    // One close is handled once: a second willClose from this window would schedule the deletion
    // and the panel again.
    QObject::disconnect(m_windowCloseObserver);
    m_windowCloseObserver = {};
    window->deleteLater();
    ViewHosting::releaseMemoryWhenGone(window, m_engine);
    // Queued rather than called, so the panel is requested after this close handling has returned.
    // The application object is the context because neither the window nor the coordinator may
    // last that long.
    if (showPanel) {
        // Holds the action itself, not the coordinator: it runs even when the
        // coordinator is gone by then.
        MainQueue::async(qApp, [action = m_onRequestShowCompactPanel] {
            if (action)
                action();
        });
    }
}

void OnboardingCoordinator::observeWindowClose(KeyableWindow *window)
{
    // Replaces any earlier connection, so the handler runs once per close.
    QObject::disconnect(m_windowCloseObserver);
    m_windowCloseObserver = connect(
        window, &KeyableWindow::willClose, this, [this, window] { handleWindowWillClose(window); });
}

void OnboardingCoordinator::bringToFront(KeyableWindow *window)
{
    WindowPresentation::afterActivationPause(window, [window] {
        WindowPresentation::makeKeyAndOrderFront(window);
        clearFirstResponder(window);
    });
}

void OnboardingCoordinator::presentWindow(KeyableWindow *window)
{
    // Transparent until it is in front, so that fadeIn starts from nothing instead of following a
    // full-opacity flash.
    window->setOpacity(0.0);
    WindowPresentation::centerOnScreen(window);
    WindowPresentation::afterActivationPause(window, [window] {
        WindowPresentation::makeKeyAndOrderFront(window);
        // Comes after the window is made key, since becoming active can give a control the focus.
        clearFirstResponder(window);
        WindowPresentation::fadeIn(window);
    });
}

void OnboardingCoordinator::clearFirstResponder(KeyableWindow *window)
{
    // No control of the guide starts with the keyboard focus: cleared now and
    // again once the views have settled.
    if (window->activeFocusItem())
        window->activeFocusItem()->setFocus(false);
    // Asks for the focus item afresh, as the one seen above may have lost the focus or been
    // destroyed before the queued call runs.
    MainQueue::async(window, [window] {
        if (QQuickItem *item = window->activeFocusItem())
            item->setFocus(false);
    });
}

// Can be called again: the previous registration is removed first. The window is looked up at each
// change, so the observer also serves guides opened later.
void OnboardingCoordinator::observeLanguageChanges()
{
    NotificationCenter::defaultCenter().removeObserver(m_languageChangeObserver);
    m_languageChangeObserver = NotificationCenter::defaultCenter().addObserver(
        appLanguageDidChangeName, this, [this](const QVariantMap &) {
            if (m_onboardingWindow)
                m_onboardingWindow->setTitle(
                    localizedText(QStringLiteral("onboarding_window_title")));
        });
}
