/*
 * Builds the objects a history browser model needs and takes them down again. setUpBrowser starts
 * the history service first, then a policy and a monitor that reads the fake pasteboard;
 * makeViewModel joins these into a model, so it works only between setUpBrowser and
 * tearDownBrowser. The add helpers write straight to the service's context, without passing
 * through the monitor.
 */
#pragma once

// A history service over an in-memory store, a pasteboard monitor over a
// fake pasteboard, and helpers that add stored entries, for the tests of the
// history browser model.
#include "../store/HistoryServiceFixture.h"

#include "ClipboardViewModel.h"
#include "ExcludedAppsExcluding.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "NotificationCenter.h"
#include "SourceAppInfoEntity.h"

#include <memory>

class NoExcludedApps : public ExcludedAppsExcluding
{
public:
    bool isExcluded(const QString &) const override { return false; }
};

class ClipboardBrowserFixture : public HistoryServiceFixture
{
protected:
    // The policy must exist before the monitor, which is built from a reference to it. The
    // pasteboard callback captures this fixture, so the monitor must not outlive it.
    void setUpBrowser(const QString &storePath = {})
    {
        setUpHistoryService(storePath);
        m_policy = std::make_unique<MonitoringPolicy>();
        m_monitor = std::make_unique<MonitoringService>(
            *m_policy, m_excluded, [this]() -> Pasteboard & { return m_pasteboard; },
            TypeDetector {}, SourceAppDetector {}, &m_center);
    }

    void tearDownBrowser()
    {
        // Taken down in reverse order of setup: the monitor goes before the policy it was given.
        m_monitor.reset();
        m_policy.reset();
        tearDownHistoryService();
    }

    std::unique_ptr<ClipboardViewModel> makeViewModel(const QString &searchText = {})
    {
        return std::make_unique<ClipboardViewModel>(*m_service, *m_monitor, *m_images, searchText);
    }

    // A stored entry (inserted and saved).
    ClipboardItemEntity *addItem(ClipboardItemEntity::ItemType type, const QString &text,
        const QDateTime &timestamp = QDateTime::currentDateTime(), bool bookmarked = false,
        SourceAppInfoEntity *app = nullptr)
    {
        auto *item = new ClipboardItemEntity(type);
        item->setTextContent(text);
        item->setTimestamp(timestamp);
        item->setIsBookmarked(bookmarked);
        if (app)
            item->setSourceAppInfo(app);
        context().insert(item);
        // QVERIFY expands to a plain return, which a function returning a pointer can't contain,
        // hence the void lambda. A failed save is recorded as a test failure, but the item is
        // still returned.
        [&] { QVERIFY(!context().save()); }();
        return item;
    }

    SourceAppInfoEntity *addApp(const QString &bundleId, const std::optional<QString> &name)
    {
        auto *app
            = new SourceAppInfoEntity(bundleId, name, std::nullopt, QDateTime::currentDateTime());
        context().insert(app);
        [&] { QVERIFY(!context().save()); }();
        return app;
    }

    using TypeDetector = MonitoringService::TypeDetector;
    using SourceAppDetector = MonitoringService::SourceAppDetectorFunction;

    std::unique_ptr<MonitoringPolicy> m_policy;
    NoExcludedApps m_excluded;
    FakePasteboard m_pasteboard;
    NotificationCenter m_center;
    std::unique_ptr<MonitoringService> m_monitor;
};
