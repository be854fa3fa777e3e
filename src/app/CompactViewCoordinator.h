#pragma once

#include "ClipboardHistoryIndex.h"
#include "KeyableWindow.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class AppSetting;
class ClipboardService;
class ClipboardViewModel;
class GlobalMouseDownMonitor;
class ImageStorageService;
class MonitoringService;
class QQmlEngine;
class QQuickItem;

// What the compact panel asks of the application delegate.
class CompactViewCoordinatorDelegate
{
public:
    virtual ~CompactViewCoordinatorDelegate() = default;
    virtual void openSettingsFromCompactPanel() = 0;
    virtual void expandFromCompactPanel() = 0;
};

// Where the panel goes: right edges aligned with the status item, 4 points
// below it (above it when there is no room below), kept 8 points inside the
// screen's available area. Screen coordinates, y growing downwards.
[[nodiscard]] QPoint compactPanelOrigin(
    const QSize &panel, const QRect &anchor, const QRect &screen);
// Where the panel goes without a usable status-item rectangle.
[[nodiscard]] QPoint compactPanelTopRightOrigin(const QSize &panel, const QRect &screen);

// Owns the compact panel: the frameless floating window that drops down
// under the status item, its one view model (kept for the whole run, so the
// chosen filter survives hiding) and the monitor that hides the panel on a
// click anywhere else. Main thread only.
class CompactViewCoordinator : public QObject
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 728;
    static constexpr int panelHeight = 600;

    // `updateService` may be null. The services must outlive the coordinator.
    CompactViewCoordinator(ClipboardService &clipboardService, MonitoringService &monitoringService,
        ImageStorageService &imageStorageService, AppSetting &settings, QQmlEngine &engine,
        QObject *updateService = nullptr, QObject *parent = nullptr);
    ~CompactViewCoordinator() override;

    // The panel window as the application creates it at launch: frameless,
    // floating above other windows, without a taskbar entry, transparent,
    // off-screen and hidden.
    [[nodiscard]] static KeyableWindow *makePanelWindow();

    // The delegate is held weakly through its QObject.
    void setDelegate(QObject *owner, CompactViewCoordinatorDelegate *delegate);
    // Gives the status item's rectangle on screen, when known.
    std::function<std::optional<QRect>()> statusItemScreenFrameProvider;

    // When the panel's view tree is built: at once, or when it is first
    // needed (its first frame drawn unseen, or its first showing), so that a
    // launch does not wait for the history views.
    enum class ContentBuilding { Now, WhenNeeded };
    // Creates the panel's view model and hosts the compact view in `window`.
    void setUpContent(KeyableWindow *window, ContentBuilding building = ContentBuilding::Now);
    [[nodiscard]] bool hasContent() const { return m_contentWindow && !m_contentPending; }
    void setMainWindow(KeyableWindow *window) { m_mainWindow = window; }
    [[nodiscard]] KeyableWindow *mainWindow() const { return m_mainWindow; }
    [[nodiscard]] ClipboardViewModel *viewModel() const { return m_viewModel.get(); }
    // Visible to the user: the showing that prepares the scene does not count.
    [[nodiscard]] bool isPanelVisible() const
    {
        return m_mainWindow && m_mainWindow->isVisible() && !m_preparingScene;
    }

    // Draws the panel's first frame while nobody can see it: the window is
    // mapped where it waits off-screen, outside the window manager's care
    // (which would bring it on screen) and without being activated, and
    // unmapped again once it has drawn. The graphics context,
    // the view's rows, their text and images are then ready, so the first
    // opening shows the history at once instead of an empty window while all
    // that is set up. Does nothing once the panel has been shown; a showing
    // asked for meanwhile takes the window over.
    void prepareSceneWhileHidden();
    // Prepares the scene once no clipboard change has been seen for the
    // scene preparation delay (WindowPresentation::Timings). The first frame
    // holds the main thread for a moment (a few hundred milliseconds with software rendering);
    // copies made in quick succession during it would all but the last be gone before they could be
    // read.
    void prepareSceneWhenQuiet();
    [[nodiscard]] bool isWaitingToPrepareScene() const { return m_preparationTimer.isActive(); }
    [[nodiscard]] bool isPreparingScene() const { return m_preparingScene; }
    [[nodiscard]] bool hasPreparedScene() const { return m_scenePrepared; }

    // The status item's click: hides a visible panel, else shows it under
    // `anchor` (the status item's rectangle; empty when unknown).
    void togglePanel(const QRect &anchor);
    // Shows the panel under `anchor`; a visible panel stays as it is.
    void showPanel(const QRect &anchor);
    // Clears the selection, action focus, confirmation and search text and
    // hides the panel. The filter stays.
    void hidePanel();
    void presentPanel(KeyableWindow *window, const QPoint &origin);
    void handleOutsideClick(const QPoint &globalPosition);
    void removeEventMonitor();

    // The Escape key in the panel: clears a search first, hides after.
    void handleExitCommand();

    [[nodiscard]] bool hasEventMonitor() const { return m_eventMonitor != nullptr; }
    // Whether the history's texts are kept in memory for the panel's
    // searches: from each presentation until the panel is hidden.
    [[nodiscard]] bool keepsTextsResident() const { return m_residentTexts != nullptr; }

private Q_SLOTS:
    void openSettingsRequested();
    void expandRequested();

private:
    [[nodiscard]] QQuickItem *makeCompactView();
    void buildContent();
    [[nodiscard]] static QRect screenRectFor(const QRect &anchor);
    void presentUnder(const QRect &anchor);
    void endScenePreparation();
    void keepTextsResidentWhileShown(KeyableWindow *window);

    QPointer<QObject> m_delegateOwner;
    CompactViewCoordinatorDelegate *m_delegate = nullptr;
    QPointer<KeyableWindow> m_mainWindow;
    QPointer<KeyableWindow> m_contentWindow;
    bool m_contentPending = false;
    std::unique_ptr<GlobalMouseDownMonitor> m_eventMonitor;
    std::unique_ptr<ClipboardHistoryIndex::ResidentTexts> m_residentTexts;
    QMetaObject::Connection m_residentTextsRelease;
    std::unique_ptr<ClipboardViewModel> m_viewModel;
    ClipboardService &m_clipboardService;
    MonitoringService &m_monitoringService;
    ImageStorageService &m_imageStorageService;
    AppSetting &m_settings;
    QQmlEngine &m_engine;
    QPointer<QObject> m_updateService;
    // A click on the status item that hid the panel as an outside click is
    // followed by the item's own activation; that one must not reopen it.
    QElapsedTimer m_sinceOutsideHide;
    bool m_preparingScene = false;
    QTimer m_preparationTimer;
    bool m_scenePrepared = false;
    QMetaObject::Connection m_preparedFrameConnection;
    Qt::WindowFlags m_flagsBeforePreparation;
};
