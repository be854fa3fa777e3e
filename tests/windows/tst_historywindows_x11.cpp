// The compact panel and the expanded window built by their coordinators on
// a real X server, over an in-memory history with a mix of entries: a new
// copy appears at the top of the open panel, arrows and Return copy an
// entry back, the search narrows the list, the type and application filters
// work, and the expanded window switches between list and grid.
#include "HistoryWindowsFixture.h"

#include "ClipboardItemEntity.h"
#include "ClipboardPageModel.h"
#include "ClipboardViewModel.h"
#include "CompactViewCoordinator.h"
#include "ContentWriters.h"
#include "ExpandedViewCoordinator.h"
#include "ExpandedViewLayoutSetting.h"
#include "FakePasteboard.h"
#include "ItemClock.h"
#include "ItemDisplay.h"
#include "QuickItemSearch.h"
#include "SourceAppInfoEntity.h"
#include "StoredImageProvider.h"
#include "TestImages.h"
#include "Theme.h"
#include "persistence/ModelContext.h"

#include <QAccessible>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QtTest>

class TestHistoryWindowsX11 : public QObject, public HistoryWindowsFixture
{
    Q_OBJECT

    static void xdotool(const QStringList &arguments)
    {
        QProcess::execute(QStringLiteral("xdotool"), arguments);
    }
    static void clickItem(QQuickItem *item)
    {
        QVERIFY(item);
        const QPointF local(item->width() / 2, item->height() / 2);
        const QPoint global = item->mapToGlobal(local).toPoint();
        xdotool({ QStringLiteral("mousemove"), QString::number(global.x()),
            QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1") });
    }
    // Menus and alerts are on the window's overlay, a child of its content.
    static QQuickItem *findItem(QQuickWindow *window, const QString &name)
    {
        return findQuickItem(window->contentItem(), name);
    }
    static void rightClickItem(QQuickItem *item)
    {
        QVERIFY(item);
        const QPoint global
            = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        xdotool({ QStringLiteral("mousemove"), QString::number(global.x()),
            QString::number(global.y()), QStringLiteral("click"), QStringLiteral("3") });
    }
    static QStringList texts(ClipboardPageModel *page)
    {
        QStringList list;
        for (ClipboardItemEntity *item : page->items())
            list << item->textContent().value_or(QString());
        return list;
    }

    static QList<QQuickItem *> allItems(QQuickItem *root)
    {
        QList<QQuickItem *> list { root };
        for (QQuickItem *child : root->childItems())
            list += allItems(child);
        return list;
    }
    // The text of a control's attached ToolTip (an object the control owns).
    static QString toolTipText(QQuickItem *item)
    {
        for (QObject *child : item->children()) {
            if (child->inherits("QQuickToolTipAttached"))
                return child->property("text").toString();
        }
        return {};
    }

    // The accessible objects under `root` (depth first), with `role` or all.
    static QList<QAccessibleInterface *> accessibleDescendants(
        QAccessibleInterface *root, std::optional<QAccessible::Role> role = std::nullopt)
    {
        QList<QAccessibleInterface *> found;
        if (!root)
            return found;
        for (int i = 0; i < root->childCount(); ++i) {
            QAccessibleInterface *child = root->child(i);
            if (!child)
                continue;
            if (!role || child->role() == *role)
                found << child;
            found += accessibleDescendants(child, role);
        }
        return found;
    }
    // The accessible object of the item named `name` in the window's tree.
    static QAccessibleInterface *accessibleNamed(
        QQuickWindow *window, QAccessible::Role role, const QString &name)
    {
        for (QAccessibleInterface *candidate :
            accessibleDescendants(QAccessible::queryAccessibleInterface(window), role)) {
            if (candidate->object() && candidate->object()->objectName() == name)
                return candidate;
        }
        return nullptr;
    }
    static QStringList childNames(QAccessibleInterface *list, QAccessible::Role role)
    {
        QStringList names;
        for (QAccessibleInterface *item : accessibleDescendants(list, role))
            names << item->text(QAccessible::Name);
        return names;
    }
    // The objects of the window a screen reader finds focused.
    static QList<QAccessibleInterface *> focusedObjects(QQuickWindow *window)
    {
        QList<QAccessibleInterface *> focused;
        for (QAccessibleInterface *object :
            accessibleDescendants(QAccessible::queryAccessibleInterface(window))) {
            if (object->state().focused)
                focused << object;
        }
        return focused;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // As with a screen reader running: controls put their roles and
        // names into the accessibility tree only then.
        QAccessible::setActive(true);
        setUpServices();
    }

    void init() { emptyHistory(); }

    void cleanupTestCase() { Theme::instance()->setPrefersDarkColorScheme(std::nullopt); }

    void compactPanelEndToEnd()
    {
        addMixedHistory();
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        ClipboardPageModel *page = pageOf(window);
        QVERIFY(page);
        QTRY_COMPARE(page->count(), 7);

        // A new copy arrives at the top of the open panel.
        add(ClipboardItemEntity::ItemType::text, QStringLiteral("fresh copy"), 0);
        QTRY_COMPARE(page->count(), 8);
        QCOMPARE(texts(page).first(), QStringLiteral("fresh copy"));

        // Right enters the list at the top, Down moves on, Return copies.
        const qsizetype writes = m_services->pasteboard.writes().size();
        key(Qt::Key_Right);
        QTRY_COMPARE(coordinator->viewModel()->selectedItemIdString(),
            ClipboardViewModel::idString(page->items().first()->id()));
        key(Qt::Key_Down);
        QTRY_COMPARE(coordinator->viewModel()->selectedItemIdString(),
            ClipboardViewModel::idString(page->items().at(1)->id()));
        const QUuid second = page->items().at(1)->id();
        // The selection stays through a new copy at the top.
        add(ClipboardItemEntity::ItemType::text, QStringLiteral("another copy"), 0);
        QTRY_COMPARE(page->count(), 9);
        QCOMPARE(coordinator->viewModel()->selectedItemId(), std::optional<QUuid>(second));
        key(Qt::Key_Return);
        QTRY_COMPARE(m_services->pasteboard.writes().size(), writes + 1);
        QTRY_COMPARE(coordinator->viewModel()->copyFeedbackItemId(), std::optional<QUuid>(second));

        // Ctrl+F and typing narrow the list; the ages are drawn with the
        // new page as of that moment (the shared clock moves on with it).
        const QDateTime clockBefore = ItemClock::instance()->now();
        key(Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(focusName(window), QStringLiteral("velmora.search.field"));
        for (const char c : QByteArrayLiteral("quick fox"))
            QTest::keyClick(QGuiApplication::focusWindow(), c);
        QTRY_COMPARE(coordinator->viewModel()->searchText(), QStringLiteral("quick fox"));
        QTRY_COMPARE(texts(page),
            QStringList { QStringLiteral("The quick brown fox jumps over the lazy dog.") });
        QVERIFY(ItemClock::instance()->now() > clockBefore);
        // A screen reader's press on the clear button clears the search.
        QTRY_VERIFY(
            accessibleNamed(window, QAccessible::Button, QStringLiteral("velmora.search.clear")));
        QAccessibleInterface *clearSearch
            = accessibleNamed(window, QAccessible::Button, QStringLiteral("velmora.search.clear"));
        QVERIFY(clearSearch->actionInterface());
        clearSearch->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(coordinator->viewModel()->searchText(), QString());
        QTRY_COMPARE(page->count(), 9);

        // The type filter and the application filter.
        clickItem(findItem(window, QStringLiteral("velmora.sidebar.row.type-link")));
        QTRY_COMPARE(coordinator->viewModel()->selectedFilterId(), QStringLiteral("type-link"));
        QTRY_COMPARE(texts(page),
            QStringList { QStringLiteral("https://example.org/docs/getting-started") });
        clickItem(findItem(window, QStringLiteral("velmora.sidebar.row.app-org.example.Editor")));
        QTRY_COMPARE(
            coordinator->viewModel()->selectedFilterId(), QStringLiteral("app-org.example.Editor"));
        QTRY_COMPARE(page->count(), 3);
        clickItem(findItem(window, QStringLiteral("velmora.sidebar.row.all")));
        QTRY_COMPARE(page->count(), 9);
    }

    // Tab or Shift+Tab leaves the search field; the list's keys then act as
    // after a fresh opening, with the search kept.
    void keyboardFromTheSearchToTheResults_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("tab") << Qt::KeyboardModifiers(Qt::NoModifier);
        QTest::newRow("shift+tab") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }
    void keyboardFromTheSearchToTheResults()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        addMixedHistory();
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        ClipboardPageModel *page = pageOf(window);
        QTRY_COMPARE(page->count(), 7);

        key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(window->activeFocusItem()
            && window->activeFocusItem()->objectName() == QStringLiteral("velmora.search.field"));
        for (const char c : QByteArrayLiteral("graph"))
            QTest::keyClick(QGuiApplication::focusWindow(), c);
        QTRY_COMPARE(
            texts(page), QStringList { QStringLiteral("git log --oneline --graph --decorate") });

        // In the field the arrows and Return belong to the text.
        const qsizetype writes = m_services->pasteboard.writes().size();
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        // Nothing to wait for: the keys are given a moment to do harm.
        QTest::qWait(100);
        QVERIFY(!coordinator->viewModel()->selectedItemId());
        QCOMPARE(m_services->pasteboard.writes().size(), writes);

        key(Qt::Key_Tab, modifiers);
        QTRY_VERIFY(!window->activeFocusItem()
            || window->activeFocusItem()->objectName() != QStringLiteral("velmora.search.field"));
        QCOMPARE(coordinator->viewModel()->searchText(), QStringLiteral("graph"));
        key(Qt::Key_Right);
        QTRY_COMPARE(coordinator->viewModel()->selectedItemIdString(),
            ClipboardViewModel::idString(page->items().first()->id()));
        key(Qt::Key_Return);
        QTRY_COMPARE(m_services->pasteboard.writes().size(), writes + 1);
        QCOMPARE(m_services->pasteboard.writes().last().string.value_or(QString()),
            QStringLiteral("git log --oneline --graph --decorate"));

        // Tab now cycles the entry's actions; Ctrl+F goes back to the field.
        key(Qt::Key_Tab);
        QTRY_COMPARE(coordinator->viewModel()->focusedActionIndexInt(), 0);
        key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(window->activeFocusItem()
            && window->activeFocusItem()->objectName() == QStringLiteral("velmora.search.field"));
    }

    // However the panel was left (scrolled down, keyboard in the search
    // field), the next presentation starts at the newest entry with the
    // keys on the list.
    void eachPresentationStartsAtTheNewestEntry()
    {
        for (int i = 0; i < 30; ++i)
            add(ClipboardItemEntity::ItemType::text, QStringLiteral("entry %1").arg(i),
                3000 - i * 60);
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        ClipboardPageModel *page = pageOf(window);
        QTRY_COMPARE(page->count(), 30);
        auto *list
            = qobject_cast<QQuickItem *>(findItem(window, QStringLiteral("velmora.detail.list")));
        QVERIFY(list);
        QVERIFY(list->property("atYBeginning").toBool());
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(!list->property("atYBeginning").toBool());
        key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(window->activeFocusItem()
            && window->activeFocusItem()->objectName() == QStringLiteral("velmora.search.field"));

        const QRect trayIcon(1500, 0, 24, 24);
        coordinator->togglePanel(trayIcon);
        QTRY_VERIFY(!window->isVisible());
        add(ClipboardItemEntity::ItemType::text, QStringLiteral("copied while hidden"), 0);
        QTRY_COMPARE(page->count(), 31);
        coordinator->togglePanel(trayIcon);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QVERIFY(list->property("atYBeginning").toBool());
        QQuickItem *first = nullptr;
        QMetaObject::invokeMethod(
            list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        QVERIFY(first && first->isVisible());
        QVERIFY(first->mapToItem(list, QPointF(0, 0)).y() >= 0);
        key(Qt::Key_Right);
        QTRY_COMPARE(coordinator->viewModel()->selectedItemIdString(),
            ClipboardViewModel::idString(page->items().first()->id()));
        QCOMPARE(texts(page).first(), QStringLiteral("copied while hidden"));
    }

    // One folder copied from a file manager (a text/uri-list address with a
    // trailing slash and an escaped space) shows its name, its parent
    // folder and the folder icon, in the row and in the card.
    void copiedFolderShowsAsAFolder_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("grid");
        QTest::newRow("panel row") << false << false;
        QTest::newRow("expanded card") << true << true;
    }
    void copiedFolderShowsAsAFolder()
    {
        QFETCH(bool, expanded);
        QFETCH(bool, grid);
        const QString folder = m_files.filePath(QStringLiteral("Project Folder"));
        QVERIFY(QDir().mkpath(folder));
        FakePasteboard copied;
        copied.setFormats({ { QStringLiteral("text/uri-list"),
            QUrl::fromLocalFile(folder).toEncoded() + QByteArrayLiteral("/\r\n") } });
        auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::file);
        QVERIFY(writeFileContent(*item, copied.snapshot()));
        QVERIFY(item->fileURLs()->contains("Project%20Folder/"));
        item->setTimestamp(QDateTime::currentDateTime());
        context().insert(item);
        QVERIFY(!context().save());

        const auto checkEntry = [&](QQuickWindow *window) {
            QTRY_COMPARE(pageOf(window)->count(), 1);
            QQuickItem *title = nullptr;
            QTRY_VERIFY((title = findItem(window, QStringLiteral("fileTitleText"))));
            QCOMPARE(title->property("text").toString(), QStringLiteral("Project Folder"));
            QQuickItem *directory = findItem(window, QStringLiteral("directoryText"));
            QVERIFY(directory && directory->isVisible());
            QCOMPARE(directory->property("text").toString(),
                ItemDisplay::homeShortenedPath(m_files.path()));
            QQuickItem *icon = findItem(window, QStringLiteral("fileIcon"));
            QVERIFY(icon);
            QTRY_COMPARE(icon->property("status").toInt(), 1); // Image.Ready
            QVERIFY(!findItem(window, QStringLiteral("documentSymbol"))->isVisible());
        };
        if (!expanded) {
            KeyableWindow *window = nullptr;
            auto coordinator = makeCompact(window);
            QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
            checkEntry(window);
            return;
        }
        ExpandedViewLayoutSetting::shared().setGridLayout(grid);
        ExpandedViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = coordinator.makeWindow(QString());
        coordinator.setExpandedWindow(window);
        coordinator.observeWindowClose(window);
        coordinator.presentWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
        QTRY_VERIFY(findItem(window, QStringLiteral("velmora.detail.grid")));
        checkEntry(window);
        coordinator.closeWindow();
    }

    void expandedWindowSwitchesLayout()
    {
        addMixedHistory();
        ExpandedViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = coordinator.makeWindow(QString());
        coordinator.setExpandedWindow(window);
        coordinator.observeWindowClose(window);
        coordinator.presentWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QTRY_VERIFY(findItem(window, QStringLiteral("velmora.detail.list")));
        QVERIFY(!findItem(window, QStringLiteral("velmora.detail.grid")));

        clickItem(findItem(window, QStringLiteral("velmora.header.layout")));
        QTRY_VERIFY(ExpandedViewLayoutSetting::shared().isGridLayout());
        QTRY_VERIFY(findItem(window, QStringLiteral("velmora.detail.grid")));
        QTRY_VERIFY(!findItem(window, QStringLiteral("velmora.detail.list")));

        // Arrows move by rows of four in the grid; the selection is kept
        // when switching back.
        key(Qt::Key_Right);
        key(Qt::Key_Down);
        ClipboardPageModel *page = pageOf(window);
        QTRY_COMPARE(coordinator.viewModel()->selectedItemIdString(),
            ClipboardViewModel::idString(page->items().at(4)->id()));
        clickItem(findItem(window, QStringLiteral("velmora.header.layout")));
        QTRY_VERIFY(findItem(window, QStringLiteral("velmora.detail.list")));
        QCOMPARE(coordinator.viewModel()->selectedItemIdString(),
            ClipboardViewModel::idString(page->items().at(4)->id()));

        // Down to the minimum size, the view fills the window.
        window->resize(1000, 600);
        QTRY_COMPARE(window->size(), QSize(1000, 600));
        QQuickItem *list = findItem(window, QStringLiteral("velmora.detail.list"));
        QTRY_VERIFY(list->mapToScene(QPointF(list->width(), list->height())).x() <= 1000.5);
        QTRY_VERIFY(list->mapToScene(QPointF(list->width(), list->height())).y() <= 600.5);
        coordinator.closeWindow();
    }

    // More entries match than a page holds: the load-more button follows
    // the entries in the list and loads the rest (Ctrl+Down); once every
    // entry is shown it is gone, from the screen and from the list a screen
    // reader reads.
    void loadMoreFollowsTheEntries()
    {
        for (int i = 0; i < 105; ++i)
            add(ClipboardItemEntity::ItemType::text, QStringLiteral("entry %1").arg(i), 2000 - i);
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        ClipboardPageModel *page = pageOf(window);
        QTRY_COMPARE(page->count(), 100);
        const auto loadMoreButtons = [window] {
            QList<QQuickItem *> buttons;
            for (QQuickItem *item : allItems(window->contentItem())) {
                if (item->inherits("QQuickAbstractButton")
                    && item->property("text").toString() == QStringLiteral("Load More"))
                    buttons << item;
            }
            return buttons;
        };
        QCOMPARE(loadMoreButtons().size(), 1);
        QQuickItem *button = loadMoreButtons().first();
        QVERIFY(button->height() > 0);
        QQuickItem *list = findItem(window, QStringLiteral("velmora.detail.list"));
        QVERIFY(list && list->isAncestorOf(button));

        key(Qt::Key_Down, Qt::ControlModifier);
        QTRY_COMPARE(page->count(), 105);
        QTRY_VERIFY(loadMoreButtons().isEmpty());
        QAccessibleInterface *entries
            = accessibleNamed(window, QAccessible::List, QStringLiteral("velmora.detail.entries"));
        QVERIFY(entries);
        for (int i = 0; i < entries->childCount(); ++i)
            QCOMPARE(entries->child(i)->role(), QAccessible::ListItem);
    }

    // An alert takes the keyboard as it opens: its default button has the
    // focus and is marked as the default, inside an alert a screen reader
    // reads with its text; Tab and Shift+Tab move between its buttons, with
    // a ring, and stay in the alert; Return presses the focused button, so
    // after a Tab to Cancel it cancels, and at first it deletes.
    void alertTakesTheKeyboard()
    {
        addMixedHistory();
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        ClipboardPageModel *page = pageOf(window);
        QTRY_COMPARE(page->count(), 7);
        ClipboardViewModel *viewModel = coordinator->viewModel();
        const auto alertIsUp = [window] {
            QObject *alert = window->contentItem()->findChild<QObject *>(
                QStringLiteral("velmora.alert.deleteItem"));
            return alert && alert->property("opened").toBool();
        };
        const auto focusedButton = [window]() -> QAccessibleInterface * {
            QQuickItem *focus = window->activeFocusItem();
            QAccessibleInterface *button
                = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
            return button && button->role() == QAccessible::Button ? button : nullptr;
        };
        const auto focusedButtonName = [&] {
            QAccessibleInterface *button = focusedButton();
            return button ? button->text(QAccessible::Name) : QString();
        };
        const auto ringShown = [window] {
            QQuickItem *ring
                = findQuickItem(window->activeFocusItem(), QStringLiteral("focusRing"));
            return ring && ring->isVisible();
        };
        // The newest entry's last action, Delete, from the keyboard.
        const auto requestDelete = [&] {
            key(Qt::Key_Right);
            QTRY_VERIFY(!viewModel->selectedItemIdString().isEmpty());
            key(Qt::Key_Backtab);
            QTRY_COMPARE(viewModel->focusedActionIndexInt(), 2);
            key(Qt::Key_Return);
            QTRY_VERIFY(alertIsUp());
        };

        requestDelete();
        QTRY_COMPARE(focusedButtonName(), QStringLiteral("Delete"));
        QAccessibleInterface *button = focusedButton();
        QVERIFY(button->state().defaultButton);
        QVERIFY(button->state().focused);
        QVERIFY(ringShown());
        QAccessibleInterface *alert = button->parent();
        while (alert && alert->role() != QAccessible::AlertMessage)
            alert = alert->parent();
        QVERIFY(alert);
        QCOMPARE(alert->text(QAccessible::Name), QStringLiteral("Delete Item?"));
        QCOMPARE(alert->text(QAccessible::Description),
            QStringLiteral("This item will be removed from your history. This can't be undone."));

        key(Qt::Key_Tab);
        QTRY_COMPARE(focusedButtonName(), QStringLiteral("Cancel"));
        QVERIFY(!focusedButton()->state().defaultButton);
        QVERIFY(ringShown());
        key(Qt::Key_Tab);
        QTRY_COMPARE(focusedButtonName(), QStringLiteral("Delete"));
        key(Qt::Key_Backtab);
        QTRY_COMPARE(focusedButtonName(), QStringLiteral("Cancel"));
        key(Qt::Key_Return);
        QTRY_VERIFY(!alertIsUp());
        // Nothing to wait for: a deletion would be under way by now.
        QTest::qWait(200);
        QCOMPARE(page->count(), 7);

        // Return at once presses the default button.
        viewModel->setSelectedItemId(std::nullopt);
        requestDelete();
        QTRY_COMPARE(focusedButtonName(), QStringLiteral("Delete"));
        key(Qt::Key_Return);
        QTRY_VERIFY(!alertIsUp());
        QTRY_COMPARE(page->count(), 6);
    }

    // The sidebar's context menu clears one type's history after a
    // confirmation (choosing that type's filter); cancelling keeps it all.
    void clearFilterHistoryFromTheSidebar()
    {
        addMixedHistory();
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        ClipboardPageModel *page = pageOf(window);
        QTRY_COMPARE(page->count(), 7);
        const qsizetype writes = m_services->pasteboard.writes().size();

        // Popups are found by their object name, their items through the
        // visual tree (the window's overlay).
        const auto alertIsUp = [window] {
            QObject *alert = window->contentItem()->findChild<QObject *>(
                QStringLiteral("velmora.alert.filterHistoryClear"));
            return alert && alert->property("opened").toBool();
        };
        const auto openConfirmation = [&] {
            rightClickItem(findItem(window, QStringLiteral("velmora.sidebar.row.type-text")));
            QTRY_VERIFY(findItem(window, QStringLiteral("velmora.sidebar.clearHistory")));
            QTRY_VERIFY(
                findItem(window, QStringLiteral("velmora.sidebar.clearHistory"))->isVisible());
            // Clicked once the menu has finished opening and stands still.
            QObject *menu = findItem(window, QStringLiteral("velmora.sidebar.clearHistory"))
                                ->property("menu")
                                .value<QObject *>();
            QVERIFY(menu);
            QTRY_VERIFY(menu->property("opened").toBool());
            clickItem(findItem(window, QStringLiteral("velmora.sidebar.clearHistory")));
            QTRY_VERIFY(alertIsUp());
        };
        openConfirmation();
        QCOMPARE(coordinator->viewModel()->selectedFilterId(), QStringLiteral("type-text"));
        QTRY_COMPARE(page->count(), 4);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!alertIsUp());
        // Nothing to wait for: a deletion would be under way by now.
        QTest::qWait(200);
        QCOMPARE(page->count(), 4);

        // Return confirms: the three texts without bookmark go.
        openConfirmation();
        key(Qt::Key_Return);
        QTRY_VERIFY(!alertIsUp());
        QTRY_COMPARE(texts(page),
            QStringList { QStringLiteral("Meeting moved to Thursday at 3 pm, room 4B") });
        // Return went to the alert, not to the list behind it.
        QCOMPARE(m_services->pasteboard.writes().size(), writes);
    }

    // The panel lives for the whole run: after the desktop goes dark and
    // back to light, every symbol in it (sidebar, search field, header
    // buttons, entries) is drawn in the light palette's colours again.
    void panelSymbolsFollowThePalette()
    {
        addMixedHistory();
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
        QTRY_COMPARE(pageOf(window)->count(), 7);
        const QRect trayIcon(1500, 0, 24, 24);
        const auto checkSymbols = [&] {
            int checked = 0;
            for (QQuickItem *item : allItems(window->contentItem())) {
                if (item->objectName() != QStringLiteral("symbolImage"))
                    continue;
                QQuickItem *symbol = item->parentItem();
                if (symbol->property("name").toString().isEmpty())
                    continue;
                const QColor expected
                    = Theme::instance()->color(symbol->property("tintName").toString());
                QCOMPARE(symbol->property("color").value<QColor>(), expected);
                const QUrlQuery query(item->property("source").toUrl());
                QCOMPARE(query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded),
                    expected.name(QColor::HexArgb));
                ++checked;
            }
            QVERIFY(checked > 20);
        };
        checkSymbols();
        for (const bool dark : { true, false }) {
            coordinator->togglePanel(trayIcon);
            QTRY_VERIFY(!window->isVisible());
            Theme::instance()->setPrefersDarkColorScheme(dark);
            coordinator->togglePanel(trayIcon);
            QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
            checkSymbols();
        }
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
    }

    // The sidebar is as wide as its longest title needs: no built-in title
    // is cut or wrapped, in any language, in either window.
    void sidebarTitlesFit_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("withApps");
        for (const char *language :
            { "english", "korean", "japanese", "spanish", "german", "french" }) {
            QTest::newRow(language) << QString::fromLatin1(language) << true;
            // Without application rows the type titles alone set the width.
            QTest::newRow(
                qPrintable(QStringLiteral("%1 without applications").arg(QLatin1String(language))))
                << QString::fromLatin1(language) << false;
        }
    }
    void sidebarTitlesFit()
    {
        QFETCH(QString, language);
        QFETCH(bool, withApps);
        AppSetting::shared().setLanguagePreferenceRawValue(language);
        if (withApps) {
            addMixedHistory();
        } else {
            for (int i = 0; i < 7; ++i)
                add(ClipboardItemEntity::ItemType::text, QStringLiteral("entry %1").arg(i),
                    60 * (i + 1));
        }
        const auto checkTitles = [withApps](QQuickWindow *window) {
            int checked = 0;
            for (QQuickItem *item : allItems(window->contentItem())) {
                if (item->objectName() != QStringLiteral("velmora.sidebar.title")
                    || !item->isVisible())
                    continue;
                const QString text = item->property("text").toString();
                QVERIFY2(!item->property("truncated").toBool(), qPrintable(text));
                QVERIFY2(item->property("lineCount").toInt() == 1, qPrintable(text));
                ++checked;
            }
            QCOMPARE(checked, withApps ? 9 : 6); // all, bookmarked, four types, three applications
        };
        {
            KeyableWindow *window = nullptr;
            auto coordinator = makeCompact(window);
            QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
            QTRY_COMPARE(pageOf(window)->count(), 7);
            checkTitles(window);
            // The panel keeps its size; the entries take what is left.
            QCOMPARE(window->contentItem()->childItems().first()->width(), 728.0);
        }
        ExpandedViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = coordinator.makeWindow(QString());
        coordinator.setExpandedWindow(window);
        coordinator.observeWindowClose(window);
        coordinator.presentWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
        QTRY_COMPARE(pageOf(window)->count(), 7);
        checkTitles(window);
        coordinator.closeWindow();
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
    }

    // The search field is sized from its font and its placeholder: the
    // placeholder is never cut, in any language, in either window, also
    // with a font whose glyphs are wider than the default one's.
    void searchFieldFitsItsPlaceholder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("family");
        for (const char *language :
            { "english", "korean", "japanese", "spanish", "german", "french" }) {
            QTest::addRow("%s", language) << QString::fromLatin1(language) << QString();
            QTest::addRow("%s, wide font", language)
                << QString::fromLatin1(language) << QStringLiteral("DejaVu Sans Mono");
        }
    }
    void searchFieldFitsItsPlaceholder()
    {
        QFETCH(QString, language);
        QFETCH(QString, family);
        const QFont defaultFont = QGuiApplication::font();
        const auto restore = qScopeGuard([&defaultFont] {
            QGuiApplication::setFont(defaultFont);
            AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        });
        AppSetting::shared().setLanguagePreferenceRawValue(language);
        // The windows take the application's font family when they are built.
        if (!family.isEmpty()) {
            QFont font = defaultFont;
            font.setFamily(family);
            QGuiApplication::setFont(font);
        }

        // Whether the placeholder shows whole inside the field, and the
        // field inside the window.
        const auto placeholderFits = [](QQuickWindow *window, QString *why) {
            QQuickItem *field = nullptr;
            for (QQuickItem *item : allItems(window->contentItem())) {
                if (item->objectName() == QStringLiteral("velmora.search.field")
                    && item->isVisible())
                    field = item;
            }
            if (!field) {
                *why = QStringLiteral("no search field");
                return false;
            }
            const QString placeholderText = field->property("placeholderText").toString();
            for (QQuickItem *child : field->childItems()) {
                if (!child->inherits("QQuickText")
                    || child->property("text").toString() != placeholderText)
                    continue;
                const qreal needed = child->implicitWidth();
                const bool truncated = child->property("truncated").toBool();
                const qreal right = field->mapToScene(QPointF(field->width(), 0)).x();
                *why = QStringLiteral(
                    "“%1” in %2 needs %3, has %4 (truncated %5); the field ends at %6 of %7")
                           .arg(placeholderText,
                               QFontInfo(child->property("font").value<QFont>()).family())
                           .arg(needed)
                           .arg(child->width())
                           .arg(truncated)
                           .arg(right)
                           .arg(window->width());
                return needed <= child->width() && !truncated && right <= window->width();
            }
            *why = QStringLiteral("no placeholder item");
            return false;
        };
        QString why;
        {
            KeyableWindow *window = nullptr;
            auto coordinator = makeCompact(window);
            QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
            QTRY_VERIFY2(placeholderFits(window, &why), qPrintable(why));
        }
        ExpandedViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = coordinator.makeWindow(QString());
        coordinator.setExpandedWindow(window);
        coordinator.observeWindowClose(window);
        coordinator.presentWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
        QTRY_VERIFY2(placeholderFits(window, &why), qPrintable(why));
        coordinator.closeWindow();
    }

    // What a screen reader reads: the entries as a list of items named by
    // their content and described by type, application and age, the action
    // buttons inside their entry, the selection as the selected and focused
    // item; the filters as a list of named items with their counts, and no
    // item for a divider. In the panel, and in the expanded window as rows
    // and as cards.
    void screenReaderReadsTheHistory_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("grid");
        QTest::newRow("panel") << false << false;
        QTest::newRow("expanded list") << true << false;
        QTest::newRow("expanded grid") << true << true;
    }
    void screenReaderReadsTheHistory()
    {
        QFETCH(bool, expanded);
        QFETCH(bool, grid);
        addMixedHistory();
        ExpandedViewLayoutSetting::shared().setGridLayout(grid);
        KeyableWindow *window = nullptr;
        std::unique_ptr<CompactViewCoordinator> compact;
        std::unique_ptr<ExpandedViewCoordinator> expandedCoordinator;
        ClipboardViewModel *viewModel = nullptr;
        if (expanded) {
            expandedCoordinator = std::make_unique<ExpandedViewCoordinator>(
                *m_services->clipboardService, *m_services->monitoring, *m_services->images,
                AppSetting::shared(), ViewHosting::sharedEngine());
            window = expandedCoordinator->makeWindow(QString());
            expandedCoordinator->setExpandedWindow(window);
            expandedCoordinator->observeWindowClose(window);
            expandedCoordinator->presentWindow(window);
            viewModel = expandedCoordinator->viewModel();
        } else {
            compact = makeCompact(window);
            viewModel = compact->viewModel();
        }
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        ClipboardPageModel *page = pageOf(window);
        QTRY_COMPARE(page->count(), 7);
        const QString entriesName = QStringLiteral("velmora.detail.entries");
        QTRY_VERIFY(accessibleNamed(window, QAccessible::List, entriesName));
        QAccessibleInterface *list = accessibleNamed(window, QAccessible::List, entriesName);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Clipboard History"));
        // Tab wraps round an entry's actions: the ways out are told.
        const QString keys = list->text(QAccessible::Description);
        for (const char *way : { "Escape returns to the entry", "F6 moves to the next part" })
            QVERIFY2(keys.contains(QLatin1String(way)), qPrintable(keys));

        // Newest first, as many as the view has built.
        const QStringList expected { QStringLiteral("The quick brown fox jumps over the lazy dog."),
            QStringLiteral("Example Domain"),
            QStringLiteral("git log --oneline --graph --decorate"),
            QStringLiteral("Image, ")
                + ItemDisplay::imageDimensionText(1800, 1200).value_or(QString()),
            QStringLiteral("회의는 목요일 오후 3시로 변경되었습니다"),
            QStringLiteral("quarterly-report.txt"),
            QStringLiteral("Meeting moved to Thursday at 3 pm, room 4B") };
        QTRY_VERIFY(childNames(list, QAccessible::ListItem).size() >= 3);
        const QStringList names = childNames(list, QAccessible::ListItem);
        QCOMPARE(names, expected.mid(0, names.size()));
        QList<QAccessibleInterface *> entries = accessibleDescendants(list, QAccessible::ListItem);
        QCOMPARE(entries.first()->text(QAccessible::Description),
            QStringLiteral("Text, Text Editor, 1 minute ago"));
        QCOMPARE(entries.at(1)->text(QAccessible::Description),
            QStringLiteral("Link, Web Browser, Bookmarked, 10 minutes ago"));
        // The action buttons belong to their entry.
        for (QAccessibleInterface *button : accessibleDescendants(list, QAccessible::Button)) {
            if (!button->object()
                || !button->object()->objectName().startsWith(QStringLiteral("actionButton_")))
                continue;
            QAccessibleInterface *owner = button->parent();
            while (owner && owner->role() != QAccessible::ListItem)
                owner = owner->parent();
            QVERIFY2(owner, qPrintable(button->text(QAccessible::Name)));
        }

        // The keyboard selection is the selected, focused item.
        QVERIFY(!entries.first()->state().selected);
        key(Qt::Key_Right);
        QTRY_COMPARE(viewModel->selectedItemIdString(),
            ClipboardViewModel::idString(page->items().first()->id()));
        QTRY_VERIFY(accessibleDescendants(list, QAccessible::ListItem).first()->state().focused);
        QAccessibleInterface *selected = accessibleDescendants(list, QAccessible::ListItem).first();
        QVERIFY(selected->state().selected);
        QCOMPARE(selected->text(QAccessible::Name), expected.first());
        QCOMPARE(QAccessible::queryAccessibleInterface(window->activeFocusItem()), selected);
        // A screen reader's press on one of its actions is a click.
        QAccessibleInterface *copyButton = nullptr;
        for (QAccessibleInterface *button : accessibleDescendants(selected, QAccessible::Button)) {
            if (button->text(QAccessible::Name) == QStringLiteral("Copy"))
                copyButton = button;
        }
        QVERIFY(copyButton && copyButton->actionInterface());
        const qsizetype writes = m_services->pasteboard.writes().size();
        copyButton->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(m_services->pasteboard.writes().size(), writes + 1);
        // Every button of the window is pressed by one action.
        for (QAccessibleInterface *button : accessibleDescendants(
                 QAccessible::queryAccessibleInterface(window), QAccessible::Button)) {
            QVERIFY(button->actionInterface());
            QCOMPARE(button->actionInterface()->actionNames().count(
                         QAccessibleActionInterface::pressAction()),
                1);
        }

        // Tab puts the keyboard focus on the entry's actions one after
        // another, so Qt tells a screen reader of each move; Escape brings it
        // back to the entry. One object is focused at a time, never the list
        // with its item and a button.
        QCOMPARE(focusedObjects(window), QList<QAccessibleInterface *> { selected });
        const QStringList actions { QStringLiteral("Copy"), QStringLiteral("Bookmark"),
            QStringLiteral("Delete") };
        for (int index = 0; index < actions.size(); ++index) {
            key(Qt::Key_Tab);
            QTRY_COMPARE(focusName(window), QStringLiteral("actionButton_%1").arg(index));
            QAccessibleInterface *button
                = QAccessible::queryAccessibleInterface(window->activeFocusItem());
            QCOMPARE(button->text(QAccessible::Name), actions.at(index));
            QCOMPARE(focusedObjects(window), QList<QAccessibleInterface *> { button });
        }
        QCOMPARE(viewModel->focusedActionIndexInt(), 2);
        // The buttons are made anew when a bookmark is set: the focus moves
        // to the new one.
        key(Qt::Key_Backtab);
        QTRY_COMPARE(focusName(window), QStringLiteral("actionButton_1"));
        key(Qt::Key_Return);
        QTRY_COMPARE(QAccessible::queryAccessibleInterface(window->activeFocusItem())
                         ->text(QAccessible::Name),
            QStringLiteral("Remove Bookmark"));
        QCOMPARE(focusedObjects(window).size(), 1);
        key(Qt::Key_Return);
        QTRY_COMPARE(QAccessible::queryAccessibleInterface(window->activeFocusItem())
                         ->text(QAccessible::Name),
            QStringLiteral("Bookmark"));
        key(Qt::Key_Tab);
        QTRY_COMPARE(viewModel->focusedActionIndexInt(), 2);
        key(Qt::Key_Escape);
        QTRY_COMPARE(viewModel->focusedActionIndexInt(), -1);
        QTRY_COMPARE(QAccessible::queryAccessibleInterface(window->activeFocusItem()), selected);
        QCOMPARE(focusedObjects(window), QList<QAccessibleInterface *> { selected });

        // The filters: every row a named, selectable item with its count.
        QAccessibleInterface *filters
            = accessibleNamed(window, QAccessible::List, QStringLiteral("velmora.filters"));
        QVERIFY(filters);
        QCOMPARE(filters->text(QAccessible::Name), QStringLiteral("Filters"));
        QList<QAccessibleInterface *> rows;
        for (int i = 0; i < filters->childCount(); ++i) {
            QAccessibleInterface *row = filters->child(i);
            // Every child of the list is an item; a divider is none.
            QCOMPARE(row->role(), QAccessible::ListItem);
            QVERIFY(!row->text(QAccessible::Name).isEmpty());
            rows << row;
        }
        QCOMPARE(rows.size(), 9); // all, bookmarked, four types, three applications
        QCOMPARE(rows.first()->text(QAccessible::Name), QStringLiteral("All Items"));
        QCOMPARE(rows.first()->text(QAccessible::Description), QStringLiteral("Items: 7"));
        QVERIFY(rows.first()->state().selected);
        QCOMPARE(rows.at(1)->text(QAccessible::Description), QStringLiteral("Items: 2"));
        QVERIFY(!rows.at(1)->state().selected);

        // An entry copied while the window is open is read first, though its
        // row was built after the others; nothing in the list is unnamed.
        add(ClipboardItemEntity::ItemType::text, QStringLiteral("Copied just now"), 0);
        QTRY_COMPARE(page->count(), 8);
        QTRY_COMPARE(
            childNames(list, QAccessible::ListItem).value(0), QStringLiteral("Copied just now"));
        QCOMPARE(childNames(list, QAccessible::ListItem).mid(1, 2), expected.mid(0, 2));
        for (const QAccessible::Role role :
            { QAccessible::ScrollBar, QAccessible::Button, QAccessible::EditableText }) {
            for (QAccessibleInterface *object : accessibleDescendants(list, role)) {
                const QString what = object->object() ? object->object()->objectName() : QString();
                if (!object->state().invisible)
                    QVERIFY2(!object->text(QAccessible::Name).isEmpty(), qPrintable(what));
            }
        }

        // After a search the list holds the entries it shows, and nothing
        // else: no row put aside for reuse, however many there were.
        viewModel->setSearchText(QStringLiteral("quick fox"));
        QTRY_COMPARE(page->count(), 1);
        QTRY_COMPARE(childNames(list, QAccessible::ListItem),
            QStringList { QStringLiteral("The quick brown fox jumps over the lazy dog.") });
        QVERIFY(!accessibleDescendants(list, QAccessible::ListItem).first()->state().invisible);
        // Its only object, so it is read as a list of one.
        QCOMPARE(list->childCount(), 1);
        viewModel->setSearchText(QString());
        QTRY_COMPARE(page->count(), 8);
        QTRY_COMPARE(
            childNames(list, QAccessible::ListItem).value(0), QStringLiteral("Copied just now"));
        for (QAccessibleInterface *entry : accessibleDescendants(list, QAccessible::ListItem))
            QVERIFY2(!entry->state().invisible, qPrintable(entry->text(QAccessible::Name)));

        if (expandedCoordinator)
            expandedCoordinator->closeWindow();
        ExpandedViewLayoutSetting::shared().setGridLayout(false);
    }

    // Every control of a window is reached from the keyboard, in reading
    // order, and some control always has the focus: Tab runs through the
    // filters, the search field, the header's buttons and the entries (in
    // that order in both windows, as a screen reader reads them) while
    // no entry is selected; F6 and Ctrl+Tab move between the filters, the
    // search and the entries; Right enters the entries from anywhere, Left
    // leaves the selection with the focus on the list; Up and Down move the
    // filter.
    void keyboardReachesEveryControl_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::newRow("panel") << false;
        QTest::newRow("expanded") << true;
    }
    void keyboardReachesEveryControl()
    {
        QFETCH(bool, expanded);
        addMixedHistory();
        KeyableWindow *window = nullptr;
        std::unique_ptr<CompactViewCoordinator> compact;
        std::unique_ptr<ExpandedViewCoordinator> expandedCoordinator;
        ClipboardViewModel *viewModel = nullptr;
        if (expanded) {
            expandedCoordinator = std::make_unique<ExpandedViewCoordinator>(
                *m_services->clipboardService, *m_services->monitoring, *m_services->images,
                AppSetting::shared(), ViewHosting::sharedEngine());
            window = expandedCoordinator->makeWindow(QString());
            expandedCoordinator->setExpandedWindow(window);
            expandedCoordinator->observeWindowClose(window);
            expandedCoordinator->presentWindow(window);
            viewModel = expandedCoordinator->viewModel();
        } else {
            compact = makeCompact(window);
            viewModel = compact->viewModel();
        }
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        ClipboardPageModel *page = pageOf(window);
        QTRY_COMPARE(page->count(), 7);
        const QString list = QStringLiteral("velmora.detail.list");
        // The keyboard starts on the entries.
        QTRY_COMPARE(focusName(window), list);

        QStringList stops;
        for (int i = 0; i < 12; ++i) {
            key(Qt::Key_Tab);
            QTRY_VERIFY(
                window->activeFocusItem() && window->activeFocusItem() != window->contentItem());
            stops << focusName(window);
        }
        // The filters' stop is their selected row.
        const QString filters = QStringLiteral("velmora.sidebar.row.all");
        QStringList wanted { filters, QStringLiteral("velmora.search.field"),
            QStringLiteral("velmora.header.settings"), list };
        wanted << (expanded ? QStringLiteral("velmora.header.layout")
                            : QStringLiteral("velmora.header.expand"));
        for (const QString &name : std::as_const(wanted))
            QVERIFY2(stops.contains(name), qPrintable(stops.join(", ")));
        // In reading order, and round again.
        const int firstRound = int(stops.indexOf(list));
        QVERIFY2(firstRound >= 0 && stops.indexOf(list, firstRound + 1) > firstRound,
            qPrintable(stops.join(", ")));
        const QStringList round
            = stops.mid(firstRound + 1, stops.indexOf(list, firstRound + 1) - firstRound);
        QVERIFY2(round.indexOf(filters) < round.indexOf(QStringLiteral("velmora.search.field"))
                && round.indexOf(QStringLiteral("velmora.search.field"))
                    < round.indexOf(QStringLiteral("velmora.header.settings")),
            qPrintable(round.join(", ")));
        // A screen reader reads the window in the same order: filters,
        // header, entries.
        const QString entries = QStringLiteral("velmora.detail.entries");
        QStringList readingOrder;
        for (QAccessibleInterface *object :
            accessibleDescendants(QAccessible::queryAccessibleInterface(window))) {
            const QString name = object->object() ? object->object()->objectName() : QString();
            if (name == QStringLiteral("velmora.filters")
                || name == QStringLiteral("velmora.search.field")
                || name == QStringLiteral("velmora.header.settings") || name == entries)
                readingOrder << name;
        }
        QCOMPARE(readingOrder,
            (QStringList { QStringLiteral("velmora.filters"),
                QStringLiteral("velmora.search.field"), QStringLiteral("velmora.header.settings"),
                entries }));
        // A focused header button shows its ring; Shift+Tab goes back.
        while (focusName(window) != QStringLiteral("velmora.header.settings"))
            key(Qt::Key_Tab);
        QQuickItem *ring = findQuickItem(window->activeFocusItem(), QStringLiteral("focusRing"));
        QVERIFY(ring && ring->isVisible());
        key(Qt::Key_Backtab);
        QTRY_VERIFY(focusName(window) != QStringLiteral("velmora.header.settings"));
        key(Qt::Key_Tab);
        QTRY_COMPARE(focusName(window), QStringLiteral("velmora.header.settings"));

        // Right enters the entries from a header button.
        key(Qt::Key_Right);
        QTRY_COMPARE(viewModel->selectedItemIdString(),
            ClipboardViewModel::idString(page->items().first()->id()));
        QTRY_VERIFY(window->activeFocusItem()
            && findItem(window, list)->isAncestorOf(window->activeFocusItem()));
        // Tab is the entry's own now; Left drops the selection, the list
        // keeps the focus.
        key(Qt::Key_Tab);
        QTRY_COMPARE(viewModel->focusedActionIndexInt(), 0);
        key(Qt::Key_Left);
        QTRY_VERIFY(viewModel->selectedItemIdString().isEmpty());
        QTRY_COMPARE(focusName(window), list);
        // The arrow keys the list names work from there: Down and Up select
        // the first entry again.
        for (const Qt::Key arrow : { Qt::Key_Down, Qt::Key_Up }) {
            key(arrow);
            QTRY_COMPARE(viewModel->selectedItemIdString(),
                ClipboardViewModel::idString(page->items().first()->id()));
            key(Qt::Key_Left);
            QTRY_VERIFY(viewModel->selectedItemIdString().isEmpty());
        }
        QTRY_COMPARE(focusName(window), list);

        // F6 and Ctrl+Tab move between the parts, Shift+F6 back.
        key(Qt::Key_F6);
        QTRY_COMPARE(focusName(window), filters);
        key(Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(focusName(window), QStringLiteral("velmora.search.field"));
        key(Qt::Key_F6);
        QTRY_COMPARE(focusName(window), list);
        key(Qt::Key_F6, Qt::ShiftModifier);
        QTRY_COMPARE(focusName(window), QStringLiteral("velmora.search.field"));
        key(Qt::Key_F6, Qt::ShiftModifier);
        QTRY_COMPARE(focusName(window), filters);

        // In the filters Up and Down move the filter, over the divider.
        key(Qt::Key_Down);
        QTRY_COMPARE(viewModel->selectedFilterId(), QStringLiteral("bookmarked"));
        key(Qt::Key_Down);
        QTRY_COMPARE(viewModel->selectedFilterId(), QStringLiteral("type-text"));
        key(Qt::Key_Up);
        QTRY_COMPARE(viewModel->selectedFilterId(), QStringLiteral("bookmarked"));
        QQuickItem *sidebarRing
            = findQuickItem(findItem(window, QStringLiteral("velmora.sidebar.row.bookmarked")),
                QStringLiteral("velmora.sidebar.focusRing"));
        QVERIFY(sidebarRing && sidebarRing->isVisible());
        key(Qt::Key_Home);
        QTRY_COMPARE(viewModel->selectedFilterId(), QStringLiteral("all"));
        QTRY_COMPARE(focusName(window), filters);

        if (expandedCoordinator)
            expandedCoordinator->closeWindow();
    }

    // Every icon-only button of the history windows has an accessible name
    // and a tooltip in the chosen language; the entry actions are real
    // buttons in the accessibility tree.
    void iconButtonsAreNamed()
    {
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("german"));
        addMixedHistory();
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
        QTRY_COMPARE(pageOf(window)->count(), 7);
        // An entry's action buttons are made when its panel first shows:
        // every entry is selected once.
        for (ClipboardItemEntity *entry : pageOf(window)->items())
            coordinator->viewModel()->setSelectedItemId(entry->id());
        QStringList names;
        for (QQuickItem *item : allItems(window->contentItem())) {
            // Buttons that show their text are named by it.
            if (!item->inherits("QQuickAbstractButton")
                || !item->property("text").toString().isEmpty())
                continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
            QVERIFY(accessible);
            const QString name = accessible->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(item->objectName()));
            QCOMPARE(accessible->role(), QAccessible::Button);
            QCOMPARE(toolTipText(item), name);
            names << name;
        }
        for (const char *expected : { "Kopieren", "Lesezeichen setzen", "Löschen",
                 "Im Dateimanager zeigen", "Link öffnen", "Lesezeichen entfernen", "Einstellungen",
                 "In größerem Fenster öffnen", "Suche zurücksetzen" }) {
            QVERIFY2(names.contains(QString::fromUtf8(expected)), expected);
        }
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
    }
};

QTEST_MAIN(TestHistoryWindowsX11)
#include "tst_historywindows_x11.moc"
