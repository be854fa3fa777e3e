#pragma once

#include "AppInventoryService.h"
#include "AppSetting.h"
#include "BookmarkPolicy.h"
#include "ClipboardDeletionPipeline.h"
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "ExcludedAppsService.h"
#include "FakeDesktopEntryIndex.h"
#include "FakePasteboard.h"
#include "HistoryRetentionPolicy.h"
#include "ImageStorageService.h"
#include "KeyableWindow.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "QuickItemSearch.h"
#include "SettingsCoordinator.h"
#include "SettingsViewModel.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "Theme.h"
#include "ViewHosting.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

// What the settings window runs on in the X11 tests and the gallery: a
// sandbox, an in-memory store, a fake clipboard and a few installed
// applications, with the window's own coordinator over them.
namespace SettingsWindowTest {

// Installed applications of the sandbox: desktop entries the inventory
// scans, with icons drawn by the fake index.
inline const QList<std::pair<QString, QString>> installedApps {
    { QStringLiteral("org.example.Editor"), QStringLiteral("Text Editor") },
    { QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal") },
    { QStringLiteral("com.vendor.Notes"), QStringLiteral("Notes") },
    { QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC") },
};

inline const QStringList sections { QStringLiteral("general"), QStringLiteral("monitoring"),
    QStringLiteral("history"), QStringLiteral("storage"), QStringLiteral("about") };

struct Services
{
    TestSandbox sandbox;
    QTemporaryDir dir;
    FakeDesktopEntryIndex index;
    FakePasteboard pasteboard;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<ImageStorageService> images;
    std::unique_ptr<ClipboardService> clipboardService;
    std::unique_ptr<ExcludedAppsService> excludedApps;
    std::unique_ptr<MonitoringService> monitoring;
    std::unique_ptr<AppInventoryService> inventory;
    std::unique_ptr<SettingsViewModel> settingsViewModel;

    Services()
    {
        const QString applications = sandbox.dataHome() + QStringLiteral("/applications");
        QDir().mkpath(applications);
        const QColor colors[] = { QColor(0x3d, 0x7e, 0xe8), QColor(0x2f, 0x2f, 0x2f),
            QColor(0xf2, 0xb1, 0x2c), QColor(0x5c, 0xa8, 0x3e) };
        int i = 0;
        for (const auto &[id, name] : installedApps) {
            index.add(id, name, colors[i++ % 4]);
            QFile file(applications + QLatin1Char('/') + id + QStringLiteral(".desktop"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\nIcon=%2\n")
                    .arg(name, id)
                    .toUtf8());
        }
        container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
        images = std::make_unique<ImageStorageService>(dir.filePath(QStringLiteral("Images")));
        clipboardService = std::make_unique<ClipboardService>(*images, *container);
        excludedApps
            = std::make_unique<ExcludedAppsService>(sandbox.defaults(), [this](const QString &id) {
                  return std::optional(AppInventoryService::appInfo(
                      id, AppInventoryService::excludedListIconSize, index));
              });
        monitoring = std::make_unique<MonitoringService>(MonitoringPolicy::shared(), *excludedApps,
            [this]() -> Pasteboard & { return pasteboard; });
        inventory = std::make_unique<AppInventoryService>(index);
        settingsViewModel = std::make_unique<SettingsViewModel>(*excludedApps, *container,
            [this](const QList<ClipboardItemEntity *> &items, ModelContext &context) {
                return deleteItemsAndAssets(items, context, *images);
            });
    }

    std::unique_ptr<SettingsCoordinator> makeSettingsCoordinator()
    {
        return std::make_unique<SettingsCoordinator>(*clipboardService, *monitoring, *excludedApps,
            *inventory, *settingsViewModel, nullptr, ViewHosting::sharedEngine());
    }

    // A history with entries of every type (one bookmarked) and one excluded
    // identifier that no installed application has.
    void fillHistory()
    {
        using Type = ClipboardItemEntity::ItemType;
        ModelContext &context = container->mainContext();
        for (int i = 0; i < 12; ++i) {
            const Type type = i % 4 == 0 ? Type::link : i % 5 == 0 ? Type::file : Type::text;
            auto *item = new ClipboardItemEntity(type);
            item->setTextContent(type == Type::link
                    ? QStringLiteral("https://example.org/notes/%1").arg(i)
                    : QStringLiteral("Meeting notes, part %1").arg(i));
            item->setIsBookmarked(i == 3);
            context.insert(item);
        }
        auto *image = new ClipboardItemEntity(Type::image);
        image->setTextContent(QStringLiteral("[Image]"));
        image->setImageThumbnail(QByteArray(4096, 'x'));
        context.insert(image);
        QVERIFY(!context.save());
        excludedApps->addApp(QStringLiteral("net.unknown.Helper"));
    }
};

inline void resetSettings()
{
    AppSetting::resetSharedForTesting();
    MonitoringPolicy::resetSharedForTesting();
    HistoryRetentionPolicy::resetSharedForTesting();
    BookmarkPolicy::resetSharedForTesting();
}

inline QQuickItem *settingsView(QQuickWindow *window)
{
    return window->contentItem()->findChild<QQuickItem *>(QStringLiteral("settings.view"));
}

inline QQuickItem *currentPage(QQuickWindow *window)
{
    QQuickItem *view = settingsView(window);
    return view ? view->property("currentPage").value<QQuickItem *>() : nullptr;
}

inline bool showSection(QQuickWindow *window, const QString &section)
{
    QQuickItem *view = settingsView(window);
    if (!view)
        return false;
    view->setProperty("selectedSection", section);
    return QTest::qWaitFor(
        [&] {
            QQuickItem *page = currentPage(window);
            return page && page->objectName() == QStringLiteral("settings.page.") + section;
        },
        2000);
}

// Whether the sidebar has the keyboard focus, as the window's activation
// gives it (on a later turn).
inline bool sidebarFocused(QQuickWindow *window)
{
    QQuickItem *view = settingsView(window);
    return view && view->property("isSidebarFocused").toBool();
}

// Opens the coordinator's window and waits until it is active, fully faded
// in and has given the sidebar the keyboard focus; null when it does not.
inline KeyableWindow *openSettingsWindow(SettingsCoordinator &coordinator)
{
    coordinator.observeLanguageChanges();
    coordinator.show();
    KeyableWindow *window = coordinator.settingsWindow();
    if (!window || !QTest::qWaitForWindowActive(window, 5000))
        return nullptr;
    const bool settled = QTest::qWaitFor(
        [window] { return window->opacity() >= 1.0 && sidebarFocused(window); }, 2000);
    return settled ? window : nullptr;
}

// The coordinator's window in `language` and the scheme: opened if it is
// not open, else relabelled and recoloured in place, as a person switching
// either sees it. Its tree is as in a window just opened: the sidebar has
// the keyboard focus (a tree rebuilt in an active window is given it here,
// as the window's next activation would). Null when it does not get there.
inline KeyableWindow *settingsWindowIn(
    SettingsCoordinator &coordinator, const QString &language, bool dark)
{
    Theme::instance()->setPrefersDarkColorScheme(dark);
    KeyableWindow *window = coordinator.settingsWindow();
    if (!window) {
        AppSetting::shared().setLanguagePreferenceRawValue(language);
        window = openSettingsWindow(coordinator);
    } else if (AppSetting::shared().languagePreferenceRawValue() != language) {
        QPointer<QQuickItem> old = settingsView(window);
        AppSetting::shared().setLanguagePreferenceRawValue(language);
        // A new language builds the tree anew.
        if (!QTest::qWaitFor([&] { return !old && settingsView(window); }))
            return nullptr;
    }
    if (!window || window->color() != Theme::instance()->window())
        return nullptr;
    if (!sidebarFocused(window))
        QMetaObject::invokeMethod(settingsView(window), "focusSidebar");
    return QTest::qWaitFor([window] { return sidebarFocused(window); }) ? window : nullptr;
}

// The item named `name` on the page shown, else elsewhere in the window. A
// page the loader let go of lingers until it is deleted, with items of the
// same names.
inline QQuickItem *child(QQuickWindow *window, const QString &name)
{
    for (QQuickItem *root : { currentPage(window), window->contentItem() }) {
        if (!root)
            continue;
        if (auto *found = root->findChild<QQuickItem *>(name))
            return found;
        if (auto *found = findQuickItem(root, name))
            return found;
    }
    return nullptr;
}

inline void click(QQuickWindow *window, QQuickItem *item)
{
    const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, center.toPoint());
}

// Scrolls the page to its end: on the monitoring page the entry types and
// the excluded applications.
inline void scrollToEnd(QQuickItem *page)
{
    page->setProperty(
        "contentY", qMax(0.0, page->property("contentHeight").toReal() - page->height()));
}

} // namespace SettingsWindowTest
