#pragma once

#include "ClipboardHistoryIndex.h"
#include "KeyableWindow.h"
#include "NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <memory>

class AppSetting;
class ClipboardService;
class ClipboardViewModel;
class ImageStorageService;
class MonitoringService;
class QQmlEngine;
class QQuickItem;

// What the expanded window asks of the application delegate.
class ExpandedViewCoordinatorDelegate
{
public:
    virtual ~ExpandedViewCoordinatorDelegate() = default;
    virtual void openSettingsFromExpandedWindow() = 0;
};

// Owns the large history window: at most one at a time, each with a view
// model of its own (released when the window closes), the header strip with
// the search field and buttons above the history, and the title kept in the
// chosen language. Main thread only.
class ExpandedViewCoordinator : public QObject
{
    Q_OBJECT

public:
    static constexpr int windowWidth = 1200;
    static constexpr int windowHeight = 800;
    static constexpr int minimumWidth = 1000;
    static constexpr int minimumHeight = 600;
    static constexpr int headerHeight = 44;
    static inline const QString windowObjectName = QStringLiteral("velmora.expanded.window");

    // `updateService` may be null. The services must outlive the coordinator.
    ExpandedViewCoordinator(ClipboardService &clipboardService,
        MonitoringService &monitoringService, ImageStorageService &imageStorageService,
        AppSetting &settings, QQmlEngine &engine, QObject *updateService = nullptr,
        QObject *parent = nullptr);
    ~ExpandedViewCoordinator() override;

    // The delegate is held weakly through its QObject.
    void setDelegate(QObject *owner, ExpandedViewCoordinatorDelegate *delegate);

    // A new window whose view model starts with `searchText`. The caller
    // stores it (setExpandedWindow), observes its closing and presents it.
    [[nodiscard]] KeyableWindow *makeWindow(const QString &searchText);
    void setExpandedWindow(KeyableWindow *window) { m_expandedWindow = window; }
    [[nodiscard]] KeyableWindow *expandedWindow() const { return m_expandedWindow; }
    [[nodiscard]] ClipboardViewModel *viewModel() const { return m_viewModel.get(); }

    // Also keeps the history's texts in memory for the window's searches
    // until it closes.
    void presentWindow(KeyableWindow *window);
    [[nodiscard]] bool keepsTextsResident() const { return m_residentTexts != nullptr; }
    void bringToFront(KeyableWindow *window);
    // Closes the window from inside (Escape with no search).
    void closeWindow();
    void observeWindowClose(KeyableWindow *window);
    void observeLanguageChanges();
    void resetViewModelState();

    // Escape in the window: clears a search first, closes after.
    void handleExitCommand();

private Q_SLOTS:
    void openSettingsRequested();

private:
    [[nodiscard]] QQuickItem *makeExpandedView();

    QPointer<QObject> m_delegateOwner;
    ExpandedViewCoordinatorDelegate *m_delegate = nullptr;
    QPointer<KeyableWindow> m_expandedWindow;
    QMetaObject::Connection m_windowCloseObserver;
    NotificationCenter::Token m_languageChangeObserver;
    std::unique_ptr<ClipboardViewModel> m_viewModel;
    std::unique_ptr<ClipboardHistoryIndex::ResidentTexts> m_residentTexts;
    ClipboardService &m_clipboardService;
    MonitoringService &m_monitoringService;
    ImageStorageService &m_imageStorageService;
    AppSetting &m_settings;
    QQmlEngine &m_engine;
    QPointer<QObject> m_updateService;
};
