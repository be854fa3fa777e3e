/*
 * Builds, presents and tears down the large history window together with the view model its views
 * read. A caller gets the window from makeWindow, then stores it, observes its close and presents
 * it; later steps find it through m_expandedWindow, a weak pointer that a close empties. Escape, a
 * close from inside and the window's own willClose signal meet in the handler set by
 * observeWindowClose. That handler passes the view model on to the dying window, so the
 * coordinator is free for a new pair while the old one waits for deletion.
 */
#include "ExpandedViewCoordinator.h"

#include "AppSetting.h"
#include "ClipboardFilter.h"
#include "ClipboardService.h"
#include "ClipboardViewModel.h"
#include "Localization.h"
#include "ViewHosting.h"
#include "WindowPresentation.h"
#include "persistence/ModelContainer.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>

ExpandedViewCoordinator::ExpandedViewCoordinator(ClipboardService &clipboardService,
    MonitoringService &monitoringService, ImageStorageService &imageStorageService,
    AppSetting &settings, QQmlEngine &engine, QObject *updateService, QObject *parent)
    : QObject(parent)
    , m_clipboardService(clipboardService)
    , m_monitoringService(monitoringService)
    , m_imageStorageService(imageStorageService)
    , m_settings(settings)
    , m_engine(engine)
    , m_updateService(updateService)
{
}

// Both observers go first, so nothing that happens while the window is being deleted can call back
// into a half-destroyed coordinator. The view model is a member and so is destroyed after this
// body, when the window is already gone.
ExpandedViewCoordinator::~ExpandedViewCoordinator()
{
    NotificationCenter::defaultCenter().removeObserver(m_languageChangeObserver);
    QObject::disconnect(m_windowCloseObserver);
    // The window's views use the view model: the window goes first.
    delete m_expandedWindow.data();
}

// `owner` acts as the life sign for the raw `delegate` pointer: it should be the object that
// implements the delegate, or one that lives no longer than it.
void ExpandedViewCoordinator::setDelegate(QObject *owner, ExpandedViewCoordinatorDelegate *delegate)
{
    m_delegateOwner = owner;
    m_delegate = delegate;
}

KeyableWindow *ExpandedViewCoordinator::makeWindow(const QString &searchText)
{
    // Replaces the model of an earlier window, so that window must have closed before this is
    // called. The model has to exist before hostInWindow below, whose factory hands it to the
    // view.
    m_viewModel = std::make_unique<ClipboardViewModel>(
        m_clipboardService, m_monitoringService, m_imageStorageService, searchText);

    auto *window = new KeyableWindow(QRect(0, 0, windowWidth, windowHeight),
        Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint
            | Qt::WindowSystemMenuHint);
    window->setTitle(localizedText(QStringLiteral("menu_dashboard")));
    window->setObjectName(windowObjectName);
    window->setMinimumSize(QSize(minimumWidth, minimumHeight));
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    window->setExitCommandHandler([weak = QPointer<ExpandedViewCoordinator>(this)] {
        if (weak)
            weak->handleExitCommand();
    });
    // The header strip, where a title-bar accessory would stand, is part of
    // the window's one view: the keyboard's focus chain and the screen
    // reader's tree then run in reading order across it and the history.
    // The window can outlive the coordinator (it is not its parent); a
    // language change after that builds nothing.
    ViewHosting::hostInWindow(
        window, m_engine, [weak = QPointer<ExpandedViewCoordinator>(this)]() -> QQuickItem * {
            return weak ? weak->makeExpandedView() : nullptr;
        });
    return window;
}

QQuickItem *ExpandedViewCoordinator::makeExpandedView()
{
    // The view gets the model as a bare pointer and does not own it; the close handler keeps the
    // model until the window is destroyed.
    QQuickItem *view = ViewHosting::createView(m_engine, QStringLiteral("Velmora.Windows"),
        QStringLiteral("ExpandedView"),
        { { QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel.get()) },
            { QStringLiteral("clipboardService"),
                QVariant::fromValue(static_cast<QObject *>(&m_clipboardService)) },
            { QStringLiteral("updateService"), QVariant::fromValue(m_updateService.data()) },
            { QStringLiteral("headerHeight"), headerHeight } });
    // The signal is declared in QML and has no C++ member to point to, hence the connection by
    // name.
    if (view)
        QObject::connect(view, SIGNAL(settingsPressed()), this, SLOT(openSettingsRequested()));
    return view;
}

void ExpandedViewCoordinator::openSettingsRequested()
{
    // The weak owner pointer turns null when the owner is destroyed, which keeps the raw delegate
    // pointer from being used after that.
    if (m_delegateOwner && m_delegate)
        m_delegate->openSettingsFromExpandedWindow();
}

void ExpandedViewCoordinator::presentWindow(KeyableWindow *window)
{
    // The pages come back while the window fades in, not on the first key.
    m_residentTexts
        = ClipboardHistoryIndex::forContext(m_clipboardService.modelContainer().mainContext())
              .keepTextsResident();
    // Made transparent and centred before it is ordered front, so it neither flashes at full
    // opacity nor jumps; fadeIn then brings the opacity up.
    window->setOpacity(0.0);
    WindowPresentation::centerOnScreen(window);
    WindowPresentation::afterActivationPause(window, [window] {
        WindowPresentation::makeKeyAndOrderFront(window);
        WindowPresentation::fadeIn(window);
    });
}

// Unlike presentWindow, leaves position and opacity alone, so a window the user has moved stays
// where it is.
void ExpandedViewCoordinator::bringToFront(KeyableWindow *window)
{
    WindowPresentation::afterActivationPause(
        window, [window] { WindowPresentation::makeKeyAndOrderFront(window); });
}

// Clears the marks tied to single items but keeps the search text. Does nothing without a model,
// and running it twice on one close (from closeWindow and from the close handler) is harmless.
void ExpandedViewCoordinator::resetViewModelState()
{
    if (!m_viewModel)
        return;
    m_viewModel->setSelectedItemId(std::nullopt);
    m_viewModel->setFocusedActionIndex(std::nullopt);
    m_viewModel->setCopyFeedbackItemId(std::nullopt);
}

void ExpandedViewCoordinator::closeWindow()
{
    resetViewModelState();
    // A local copy, because the willClose handler clears m_expandedWindow while close() may still
    // be running.
    if (KeyableWindow *window = m_expandedWindow) {
        // The window lives on until its deferred deletion; without the name, a lookup by
        // windowObjectName no longer finds it.
        window->setObjectName(QString());
        window->close();
    }
    // If the close handler has already run, these members are empty and the three lines change
    // nothing.
    m_expandedWindow.clear();
    m_viewModel.reset();
    m_residentTexts.reset();
}

void ExpandedViewCoordinator::observeWindowClose(KeyableWindow *window)
{
    // One connection is kept at a time: observing a new window ends the watch on the previous one.
    QObject::disconnect(m_windowCloseObserver);
    m_windowCloseObserver = connect(window, &KeyableWindow::willClose, this, [this, window] {
        resetViewModelState();
        // The pointer and the resident texts belong to the stored window, so the close of another
        // one leaves them in place.
        if (m_expandedWindow == window) {
            m_expandedWindow.clear();
            m_residentTexts.reset();
        }
        // A repeated willClose must not come here again: the model has been given away by then and
        // the deletion is already scheduled.
        QObject::disconnect(m_windowCloseObserver);
        m_windowCloseObserver = {};
        // The window's views still use the view model until the window is
        // gone; both go together once the close has been handled.
        auto *viewModel = m_viewModel.release();
        // Deferred, since this runs inside a signal of the window itself; deleting it here would
        // destroy the sender during its own call.
        window->deleteLater();
        ViewHosting::releaseMemoryWhenGone(window, m_engine);
        // Takes over the ownership released above. The context is the model, not the coordinator,
        // so the model is still deleted when the coordinator goes first.
        connect(window, &QObject::destroyed, viewModel, [viewModel] { delete viewModel; });
    });
}

void ExpandedViewCoordinator::observeLanguageChanges()
{
    // Dropping the earlier registration lets this be called again without a second title update
    // per change.
    NotificationCenter::defaultCenter().removeObserver(m_languageChangeObserver);
    m_languageChangeObserver = NotificationCenter::defaultCenter().addObserver(
        appLanguageDidChangeName, this, [this](const QVariantMap &) {
            // Looks up the window at the time of the change, so one registration serves successive
            // windows and does nothing between them.
            if (m_expandedWindow)
                m_expandedWindow->setTitle(localizedText(QStringLiteral("menu_dashboard")));
        });
}

void ExpandedViewCoordinator::handleExitCommand()
{
    // Decided by tokens, not by raw text: with "report" in the field the first Escape empties it
    // and the second closes the window, while a text that yields no tokens closes at once.
    if (m_viewModel && !searchTokens(m_viewModel->searchText()).isEmpty()) {
        m_viewModel->setSearchText(QString());
        return;
    }
    closeWindow();
}
