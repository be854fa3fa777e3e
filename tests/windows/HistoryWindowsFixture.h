/*
 * Gives window tests a ready-made clipboard history and live windows driven by real coordinators.
 * setUpServices() has to run first, because the other members that touch the history or build a
 * window dereference m_services. A test then fills the history with add() or addMixedHistory(),
 * opens a window with makeCompact() or makeExpanded(), and drives it through key(), focusName()
 * and pageOf(). emptyHistory() clears the entries between tests while the services stay in place.
 */
#pragma once

#include "../app/CoordinatorServices.h"

#include "ClipboardHistoryIndex.h"
#include "ClipboardItemEntity.h"
#include "ClipboardPageModel.h"
#include "CompactViewCoordinator.h"
#include "ExpandedViewCoordinator.h"
#include "ExpandedViewLayoutSetting.h"
#include "SourceAppInfoEntity.h"
#include "StoredImageProvider.h"
#include "TestImages.h"
#include "WindowPresentation.h"
#include "persistence/ModelContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The compact panel and the expanded window built by their coordinators
// over an in-memory history, with the entries a person has after a day's
// copying: texts (one in Korean), a file, an image and a link, from three
// applications, two of them bookmarked.
class HistoryWindowsFixture
{
protected:
    // Null until setUpServices() runs; the image lambdas check for that, context() does not.
    std::unique_ptr<CoordinatorServices> m_services;
    // Holds the real files behind file entries. The directory is deleted with the fixture, so
    // their stored paths are valid only while it lives.
    QTemporaryDir m_files;

    ModelContext &context() { return m_services->container->mainContext(); }

    static ClipboardPageModel *pageOf(QQuickWindow *window)
    {
        // findChild() searches recursively through QObject children, not visual ones, and gives
        // null when the window holds no such model.
        return window->contentItem()->findChild<ClipboardPageModel *>();
    }
    // Keys go through the application's event dispatch to the focus window,
    // as the X server's would.
    static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A window must already have the focus, since focusWindow() is null otherwise.
        QTest::keyClick(QGuiApplication::focusWindow(), k, modifiers);
    }
    // The object name of the item with the keyboard focus.
    static QString focusName(QQuickWindow *window)
    {
        QQuickItem *focus = window->activeFocusItem();
        return focus ? focus->objectName() : QStringLiteral("<none>");
    }

    // One set of services for the whole run: the shared engine caches the
    // settings singletons, so they are kept and only the history is emptied
    // (emptyHistory()). The windows present themselves without the pauses
    // and fades a person sees.
    void setUpServices()
    {
        WindowPresentation::Timings quick;
        quick.activationPauseMs = 10;
        quick.fadeInMs = 20;
        quick.panelFadeInMs = 20;
        WindowPresentation::setTimings(quick);
        m_services = std::make_unique<CoordinatorServices>();
        AppSetting::resetSharedForTesting();
        MonitoringPolicy::resetSharedForTesting();
        ExpandedViewLayoutSetting::resetSharedForTesting();
        // Thumbnails and application icons from this test's store.
        QQmlEngine &engine = ViewHosting::sharedEngine();
        // The engine is shared, so providers registered under these ids earlier are dropped before
        // the new sources are installed.
        engine.removeImageProvider(QStringLiteral("thumbnail"));
        engine.removeImageProvider(QStringLiteral("appicon"));
        StoredImageSources sources;
        // Both lambdas capture the fixture and read m_services at call time, so a request arriving
        // while there are no services gets no image instead of dereferencing null.
        sources.thumbnails = [this](const QString &id) -> std::optional<QByteArray> {
            if (!m_services)
                return std::nullopt;
            ClipboardItemEntity *item
                = m_services->clipboardService->fetchItem(QUuid::fromString(id), context());
            return item ? item->imageThumbnail() : std::nullopt;
        };
        sources.appIcons = [this](const QString &bundleId) -> std::optional<QByteArray> {
            if (!m_services)
                return std::nullopt;
            // Icons are looked up through the history items: the first item whose application
            // matches decides the answer, and an application without any item yields no icon.
            for (ClipboardItemEntity *item : ClipboardHistoryIndex::forContext(context()).items()) {
                if (item->sourceAppInfo() && item->sourceAppInfo()->bundleIdentifier() == bundleId)
                    return item->sourceAppInfo()->iconData();
            }
            return std::nullopt;
        };
        installItemImageProviders(&engine, sources);
    }

    void emptyHistory()
    {
        ModelContext &ctx = context();
        for (ClipboardItemEntity *item : ClipboardHistoryIndex::forContext(ctx).items())
            ctx.remove(item);
        auto apps = ctx.fetch(FetchDescriptor<SourceAppInfoEntity>());
        // Applications are cleared as well because addApp() creates a new entity on each call
        // without looking for an existing one, so leftovers would pile up as duplicates.
        if (apps) {
            for (SourceAppInfoEntity *app : *apps)
                ctx.remove(app);
        }
        // save() returns something that tests true on failure. QVERIFY then returns from this
        // function, so the lines below are skipped.
        QVERIFY(!ctx.save());
        // The layout setting is a shared singleton that outlives the history, so a test that
        // switched to the grid would otherwise affect the next one.
        ExpandedViewLayoutSetting::shared().setGridLayout(false);
        m_services->pasteboard.setChangeCount(m_services->pasteboard.changeCount());
    }

    SourceAppInfoEntity *addApp(const QString &bundleId, const QString &name, const QColor &colour)
    {
        auto *app = new SourceAppInfoEntity(
            bundleId, name, testPng(32, 32, colour), QDateTime::currentDateTime());
        // Not saved here; the next add() saves the same context and the application with it.
        context().insert(app);
        return app;
    }

    // The meaning of text depends on the type: the content of a text, the URL of a link, the file
    // name of a file; an image ignores it. A larger secondsAgo makes an older entry, so 3600 is
    // one hour ago.
    ClipboardItemEntity *add(ClipboardItemEntity::ItemType type, const QString &text,
        int secondsAgo, SourceAppInfoEntity *app = nullptr, bool bookmarked = false)
    {
        auto *item = new ClipboardItemEntity(type);
        item->setTextContent(text);
        item->setTimestamp(QDateTime::currentDateTime().addSecs(-secondsAgo));
        item->setIsBookmarked(bookmarked);
        if (type == ClipboardItemEntity::ItemType::link) {
            item->setLinkURL(text);
            item->setLinkTitle(QStringLiteral("Example Domain"));
        } else if (type == ClipboardItemEntity::ItemType::file) {
            const QString path = m_files.filePath(text);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("notes\n");
            file.close();
            item->setTextContent(std::nullopt);
            item->setFilePath(path);
            item->setFileURLs(QJsonDocument(QJsonArray { QUrl::fromLocalFile(path).toString() })
                                  .toJson(QJsonDocument::Compact));
            // Matches the six bytes of "notes\n" written above; change both together.
            item->setFileSizeBytes(6);
        } else if (type == ClipboardItemEntity::ItemType::image) {
            item->setTextContent(std::nullopt);
            QImage image(180, 120, QImage::Format_ARGB32);
            image.fill(QColor(250, 180, 60));
            QPainter painter(&image);
            painter.setBrush(QColor(40, 110, 200));
            // The circle spans 50 to 130 across and 20 to 100 down, which centres it at (90, 60)
            // in the 180 by 120 image.
            painter.drawEllipse(QRect(50, 20, 80, 80));
            // Painting has to be finished before the image is encoded.
            painter.end();
            item->setImageThumbnail(encodedImage(image, "PNG"));
            // The recorded size is ten times the thumbnail's, keeping the 3:2 ratio; only the
            // thumbnail has pixel data.
            item->setImageWidth(1800);
            item->setImageHeight(1200);
        }
        if (app)
            item->setSourceAppInfo(app);
        context().insert(item);
        // QVERIFY expands to a plain return, which does not compile in a function returning a
        // pointer, hence the lambda. A failed save is reported as a test failure, but the item is
        // still returned.
        [&] { QVERIFY(!context().save()); }();
        return item;
    }

    void addMixedHistory()
    {
        SourceAppInfoEntity *editor = addApp(QStringLiteral("org.example.Editor"),
            QStringLiteral("Text Editor"), QColor(60, 140, 220));
        SourceAppInfoEntity *browser = addApp(QStringLiteral("org.example.Browser"),
            QStringLiteral("Web Browser"), QColor(230, 90, 50));
        SourceAppInfoEntity *terminal = addApp(
            QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal"), QColor(40, 40, 40));
        // Entries go in oldest first, from 3600 down to 60 seconds ago, so insertion order and
        // time order agree. The file entry has no application, which covers that case.
        add(ClipboardItemEntity::ItemType::text,
            QStringLiteral("Meeting moved to Thursday at 3 pm, room 4B"), 3600, editor, true);
        add(ClipboardItemEntity::ItemType::file, QStringLiteral("quarterly-report.txt"), 3000,
            nullptr);
        add(ClipboardItemEntity::ItemType::text,
            QStringLiteral("회의는 목요일 오후 3시로 변경되었습니다"), 2400, editor);
        add(ClipboardItemEntity::ItemType::image, QString(), 1800, browser);
        add(ClipboardItemEntity::ItemType::text,
            QStringLiteral("git log --oneline --graph --decorate"), 1200, terminal);
        add(ClipboardItemEntity::ItemType::link,
            QStringLiteral("https://example.org/docs/getting-started"), 600, browser, true);
        add(ClipboardItemEntity::ItemType::text,
            QStringLiteral("The quick brown fox jumps over the lazy dog."), 60, editor);
    }

    // The panel, shown under a tray icon at the top right.
    std::unique_ptr<CompactViewCoordinator> makeCompact(KeyableWindow *&window)
    {
        auto coordinator = std::make_unique<CompactViewCoordinator>(*m_services->clipboardService,
            *m_services->monitoring, *m_services->images, AppSetting::shared(),
            ViewHosting::sharedEngine());
        // The window is handed back through the reference parameter, while the caller owns the
        // returned coordinator.
        window = CompactViewCoordinator::makePanelWindow();
        coordinator->setUpContent(window);
        coordinator->setMainWindow(window);
        const QRect trayIcon(1500, 0, 24, 24);
        // Captures the rectangle by value, because the provider outlives this function's local
        // variable.
        coordinator->statusItemScreenFrameProvider
            = [trayIcon] { return std::optional<QRect>(trayIcon); };
        // Comes last, so that content, main window and icon position are in place when the panel
        // opens.
        coordinator->togglePanel(trayIcon);
        return coordinator;
    }

    // The expanded window, presented.
    std::unique_ptr<ExpandedViewCoordinator> makeExpanded(KeyableWindow *&window)
    {
        auto coordinator = std::make_unique<ExpandedViewCoordinator>(*m_services->clipboardService,
            *m_services->monitoring, *m_services->images, AppSetting::shared(),
            ViewHosting::sharedEngine());
        window = coordinator->makeWindow(QString());
        coordinator->setExpandedWindow(window);
        // Close observation is set up before presenting, so it covers the window from its first
        // appearance.
        coordinator->observeWindowClose(window);
        coordinator->presentWindow(window);
        return coordinator;
    }
};
