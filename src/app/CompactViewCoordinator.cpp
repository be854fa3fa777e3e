#include "CompactViewCoordinator.h"

#include "AppSetting.h"
#include "ClipboardFilter.h"
#include "ClipboardService.h"
#include "ClipboardViewModel.h"
#include "GlobalMouseDownMonitor.h"
#include "MainQueue.h"
#include "MonitoringService.h"
#include "ViewHosting.h"
#include "WindowActivation.h"
#include "WindowPresentation.h"
#include "persistence/ModelContainer.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int screenMargin = 8;
constexpr int anchorGap = 4;
// A status-item activation this soon after an outside click hid the panel
// belongs to that click.
constexpr qint64 outsideClickEchoMs = 500;
// The preparation gives up waiting for the first frame after this long (a
// window manager that never maps the window, a failing graphics driver).
constexpr int scenePreparationTimeoutMs = 5000;
// Dynamic property read by Qt's X11 window: the window manager is told not
// to activate (focus, raise) the window as it is mapped.
constexpr char showWithoutActivatingProperty[] = "_q_showWithoutActivating";

} // namespace

QPoint compactPanelOrigin(const QSize &panel, const QRect &anchor, const QRect &screen)
{
    // Right edges aligned, then kept inside the screen; the right margin wins
    // on a screen narrower than the panel.
    const int anchorRight = anchor.x() + anchor.width();
    const int screenRight = screen.x() + screen.width();
    int x = anchorRight - panel.width();
    if (x < screen.x() + screenMargin)
        x = screen.x() + screenMargin;
    if (x + panel.width() > screenRight - screenMargin)
        x = screenRight - panel.width() - screenMargin;

    // Below the status item; above it when the bottom would leave the screen.
    const int anchorBottom = anchor.y() + anchor.height();
    const int screenBottom = screen.y() + screen.height();
    int y = anchorBottom + anchorGap;
    if (y + panel.height() > screenBottom - screenMargin)
        y = anchor.y() - anchorGap - panel.height();
    return { x, y };
}

QPoint compactPanelTopRightOrigin(const QSize &panel, const QRect &screen)
{
    return { screen.x() + screen.width() - panel.width() - screenMargin, screen.y() + anchorGap };
}

CompactViewCoordinator::CompactViewCoordinator(ClipboardService &clipboardService,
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
    // While it waits, every clipboard change starts the wait anew.
    m_preparationTimer.setSingleShot(true);
    m_preparationTimer.setInterval(WindowPresentation::timings().scenePreparationDelayMs);
    connect(&m_preparationTimer, &QTimer::timeout, this,
        &CompactViewCoordinator::prepareSceneWhileHidden);
    connect(&m_monitoringService, &MonitoringService::lastChangeCountChanged, this, [this] {
        if (m_preparationTimer.isActive())
            m_preparationTimer.start();
    });
}

CompactViewCoordinator::~CompactViewCoordinator()
{
    removeEventMonitor();
    // The panel's views use the view model: the window goes first.
    delete m_mainWindow.data();
}

KeyableWindow *CompactViewCoordinator::makePanelWindow()
{
    auto *window = new KeyableWindow(QRect(-10000, -10000, 700, 600),
        Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    // Transparent around the rounded corners where a compositor blends the
    // window over the desktop; without one a transparent window shows black,
    // so it takes the palette's background (ViewHosting::hostInWindow).
    window->setColor(Qt::transparent);
    // Never drawn (no title bar), but window lists and tools find it by name.
    window->setTitle(QStringLiteral("Velmora"));
    return window;
}

void CompactViewCoordinator::setDelegate(QObject *owner, CompactViewCoordinatorDelegate *delegate)
{
    m_delegateOwner = owner;
    m_delegate = delegate;
}

void CompactViewCoordinator::setUpContent(KeyableWindow *window, ContentBuilding building)
{
    m_viewModel = std::make_unique<ClipboardViewModel>(
        m_clipboardService, m_monitoringService, m_imageStorageService);
    window->setExitCommandHandler([weak = QPointer<CompactViewCoordinator>(this)] {
        if (weak)
            weak->handleExitCommand();
    });
    m_contentWindow = window;
    m_contentPending = true;
    if (building == ContentBuilding::Now)
        buildContent();
    // The window takes the size of its content.
    window->resize(panelWidth, panelHeight);
}

void CompactViewCoordinator::buildContent()
{
    if (!m_contentPending || !m_contentWindow)
        return;
    m_contentPending = false;
    ViewHosting::hostInWindow(m_contentWindow, m_engine, [this] { return makeCompactView(); });
}

QQuickItem *CompactViewCoordinator::makeCompactView()
{
    QQuickItem *view = ViewHosting::createView(m_engine, QStringLiteral("Velmora.Windows"),
        QStringLiteral("CompactView"),
        { { QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel.get()) },
            { QStringLiteral("clipboardService"),
                QVariant::fromValue(static_cast<QObject *>(&m_clipboardService)) },
            { QStringLiteral("updateService"), QVariant::fromValue(m_updateService.data()) },
            { QStringLiteral("rounded"), isCompositingManagerRunning() } });
    if (view) {
        // The view is QML: its requests are connected by name, and end with
        // this coordinator.
        QObject::connect(view, SIGNAL(settingsPressed()), this, SLOT(openSettingsRequested()));
        QObject::connect(view, SIGNAL(expandedPressed()), this, SLOT(expandRequested()));
    }
    return view;
}

void CompactViewCoordinator::openSettingsRequested()
{
    if (m_delegateOwner && m_delegate)
        m_delegate->openSettingsFromCompactPanel();
}

void CompactViewCoordinator::expandRequested()
{
    if (m_delegateOwner && m_delegate)
        m_delegate->expandFromCompactPanel();
}

QRect CompactViewCoordinator::screenRectFor(const QRect &anchor)
{
    QScreen *screen = nullptr;
    if (!anchor.isEmpty())
        screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
}

void CompactViewCoordinator::togglePanel(const QRect &anchor)
{
    if (!m_mainWindow)
        return;
    if (isPanelVisible()) {
        hidePanel();
        return;
    }
    if (m_sinceOutsideHide.isValid() && m_sinceOutsideHide.elapsed() < outsideClickEchoMs) {
        m_sinceOutsideHide.invalidate();
        return;
    }
    presentUnder(anchor);
}

void CompactViewCoordinator::showPanel(const QRect &anchor)
{
    if (!m_mainWindow || isPanelVisible())
        return;
    presentUnder(anchor);
}

void CompactViewCoordinator::presentUnder(const QRect &anchor)
{
    const QRect screen = screenRectFor(anchor);
    const QSize size = m_mainWindow->size();
    const QPoint origin = anchor.isEmpty() ? compactPanelTopRightOrigin(size, screen)
                                           : compactPanelOrigin(size, anchor, screen);
    presentPanel(m_mainWindow, origin);
}

void CompactViewCoordinator::prepareSceneWhileHidden()
{
    if (!m_mainWindow || m_preparingScene || m_scenePrepared || m_mainWindow->isVisible())
        return;
    KeyableWindow *window = m_mainWindow;
    if (window == m_contentWindow)
        buildContent();
    m_preparingScene = true;
    m_flagsBeforePreparation = window->flags();
    // Unmanaged for this showing: a window manager would bring a window it
    // manages onto the screen (and maybe activate it); unmanaged, it stays
    // where it waits, off-screen.
    window->setFlags(m_flagsBeforePreparation | Qt::X11BypassWindowManagerHint);
    window->setProperty(showWithoutActivatingProperty, true);
    window->setOpacity(0.0);
    m_preparedFrameConnection = connect(
        window, &QQuickWindow::frameSwapped, this, [this] { endScenePreparation(); },
        Qt::QueuedConnection);
    QTimer::singleShot(scenePreparationTimeoutMs, this, [this] {
        if (m_preparingScene)
            endScenePreparation();
    });
    window->show();
}

void CompactViewCoordinator::prepareSceneWhenQuiet()
{
    if (m_scenePrepared || m_preparingScene || m_preparationTimer.isActive())
        return;
    m_preparationTimer.start();
}

void CompactViewCoordinator::endScenePreparation()
{
    if (!m_preparingScene)
        return;
    disconnect(m_preparedFrameConnection);
    m_preparingScene = false;
    m_scenePrepared = true;
    if (!m_mainWindow)
        return;
    m_mainWindow->setProperty(showWithoutActivatingProperty, QVariant());
    m_mainWindow->hide();
    m_mainWindow->setFlags(m_flagsBeforePreparation);
}

void CompactViewCoordinator::hidePanel()
{
    if (m_viewModel) {
        m_viewModel->setSelectedItemId(std::nullopt);
        m_viewModel->setFocusedActionIndex(std::nullopt);
        m_viewModel->setCopyFeedbackItemId(std::nullopt);
        m_viewModel->setSearchText(QString());
    }
    if (m_mainWindow)
        m_mainWindow->hide();
    removeEventMonitor();
}

void CompactViewCoordinator::presentPanel(KeyableWindow *window, const QPoint &origin)
{
    if (!window)
        return;
    if (window == m_contentWindow)
        buildContent();
    if (m_preparingScene && window == m_mainWindow) {
        // Asked for before the preparing showing ended: the mapped window
        // comes on screen and is activated below.
        disconnect(m_preparedFrameConnection);
        m_preparingScene = false;
        m_scenePrepared = true;
        window->setProperty(showWithoutActivatingProperty, QVariant());
        // Managed again, so it can be activated: mapped anew as the window
        // manager's own.
        window->hide();
        window->setFlags(m_flagsBeforePreparation);
    }
    window->setPosition(origin);
    window->setOpacity(0.0);
    window->show();
    activateWindow(window);
    keepTextsResidentWhileShown(window);
    MainQueue::async(window, [window] {
        auto *animation = new QPropertyAnimation(window, "opacity", window);
        animation->setDuration(WindowPresentation::timings().panelFadeInMs);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
    removeEventMonitor();
    auto monitor = std::make_unique<GlobalMouseDownMonitor>(
        [weak = QPointer<CompactViewCoordinator>(this)](int, const QPoint &position) {
            if (weak)
                weak->handleOutsideClick(position);
        });
    if (monitor->start())
        m_eventMonitor = std::move(monitor);
}

void CompactViewCoordinator::keepTextsResidentWhileShown(KeyableWindow *window)
{
    // The pages come back while the panel fades in, not on the first key.
    m_residentTexts
        = ClipboardHistoryIndex::forContext(m_clipboardService.modelContainer().mainContext())
              .keepTextsResident();
    disconnect(m_residentTextsRelease);
    m_residentTextsRelease = connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            m_residentTexts.reset();
            disconnect(m_residentTextsRelease);
        }
    });
}

void CompactViewCoordinator::handleOutsideClick(const QPoint &globalPosition)
{
    if (!m_mainWindow || !isPanelVisible())
        return;
    if (m_mainWindow->frameGeometry().contains(globalPosition))
        return;
    if (statusItemScreenFrameProvider) {
        if (const auto frame = statusItemScreenFrameProvider();
            frame && frame->contains(globalPosition))
            return;
    }
    // A press in another window of ours is not outside.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window != m_mainWindow && window->isVisible()
            && window->frameGeometry().contains(globalPosition))
            return;
    }
    // Hidden on a later turn: the monitor that called us goes with the hide.
    MainQueue::async(this, [this] {
        if (!isPanelVisible())
            return;
        hidePanel();
        m_sinceOutsideHide.start();
    });
}

void CompactViewCoordinator::removeEventMonitor()
{
    m_eventMonitor.reset();
}

void CompactViewCoordinator::handleExitCommand()
{
    if (m_viewModel && !searchTokens(m_viewModel->searchText()).isEmpty()) {
        m_viewModel->setSearchText(QString());
        return;
    }
    hidePanel();
}
