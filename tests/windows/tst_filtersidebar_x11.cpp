// The filter sidebar of the history windows from the keyboard, as a screen
// reader hears it: moving the filter tells the filter's name and count, its
// context menu is named after its filter, and after the menu and the
// confirmation it leads to the keyboard is back on the filters.
#include "HistoryWindowsFixture.h"

#include "ClipboardViewModel.h"
#include "QuickItemSearch.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QtTest>

namespace {

// What a screen reader is told of the item with the keyboard focus (Qt
// announces the item that takes the focus): its name and description.
QString told(QQuickWindow *window)
{
    QAccessibleInterface *object = QAccessible::queryAccessibleInterface(window->activeFocusItem());
    if (!object || !object->state().focused)
        return QStringLiteral("<not focused>");
    return object->text(QAccessible::Name) + QStringLiteral(" | ")
        + object->text(QAccessible::Description);
}

// The objects under `object` that report the focus.
QStringList focusedIn(QAccessibleInterface *object)
{
    QStringList focused;
    for (int i = 0; i < object->childCount(); ++i) {
        QAccessibleInterface *child = object->child(i);
        if (child->state().focused)
            focused << child->text(QAccessible::Name);
        focused += focusedIn(child);
    }
    return focused;
}

} // namespace

class TestFilterSidebarX11 : public QObject, public HistoryWindowsFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // As with a screen reader running: controls put their roles and
        // names into the accessibility tree only then.
        QAccessible::setActive(true);
        setUpServices();
    }

    void init() { emptyHistory(); }

    void cleanupTestCase() { m_services.reset(); }

    // Tab onto the filters tells the selected one; Up, Down, Home and End
    // tell each newly selected filter with its count, in both windows.
    void selectionIsTold_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::newRow("panel") << false;
        QTest::newRow("expanded") << true;
    }
    void selectionIsTold()
    {
        QFETCH(bool, expanded);
        addMixedHistory();
        KeyableWindow *window = nullptr;
        std::unique_ptr<CompactViewCoordinator> compact;
        std::unique_ptr<ExpandedViewCoordinator> expandedCoordinator;
        ClipboardViewModel *viewModel = nullptr;
        if (expanded) {
            expandedCoordinator = makeExpanded(window);
            viewModel = expandedCoordinator->viewModel();
        } else {
            compact = makeCompact(window);
            viewModel = compact->viewModel();
        }
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QTRY_COMPARE(pageOf(window)->count(), 7);
        QQuickItem *sidebar
            = findQuickItem(window->contentItem(), QStringLiteral("velmora.sidebar"));
        QVERIFY(sidebar);
        QAccessibleInterface *filters = QAccessible::queryAccessibleInterface(
            findQuickItem(window->contentItem(), QStringLiteral("velmora.filters")));
        QVERIFY(filters);
        QCOMPARE(filters->role(), QAccessible::List);

        // The selected filter takes the focus itself, so Qt announces it as
        // it does any focused control; the list is not focused with it.
        QStringList heard;
        const auto hear = [&](const char *filterId) {
            QTRY_COMPARE(focusName(window), QStringLiteral("velmora.sidebar.row.") + filterId);
            heard << told(window);
            QVERIFY(!filters->state().focused);
            QCOMPARE(focusedIn(filters).size(), 1);
        };
        sidebar->forceActiveFocus(Qt::TabFocusReason);
        hear("all");
        key(Qt::Key_Down);
        hear("bookmarked");
        key(Qt::Key_Down);
        hear("type-text");
        key(Qt::Key_End);
        hear("app-org.example.Browser");
        key(Qt::Key_Home);
        hear("all");
        QCOMPARE(heard,
            (QStringList { QStringLiteral("All Items | Items: 7"),
                QStringLiteral("Bookmarked | Items: 2"), QStringLiteral("Text | Items: 4"),
                QStringLiteral("Web Browser | Items: 2"),
                QStringLiteral("All Items | Items: 7") }));
        QCOMPARE(viewModel->selectedFilterId(), QStringLiteral("all"));
        if (expandedCoordinator)
            expandedCoordinator->closeWindow();
    }

    // The Menu key opens the selected filter's menu, named after the
    // filter; its clear item asks first, and Escape there puts the keyboard
    // back on the filters, where it was.
    void menuAndConfirmationGiveTheFocusBack()
    {
        addMixedHistory();
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QTRY_COMPARE(pageOf(window)->count(), 7);
        QQuickItem *sidebar
            = findQuickItem(window->contentItem(), QStringLiteral("velmora.sidebar"));
        QVERIFY(sidebar);
        sidebar->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QTRY_COMPARE(coordinator->viewModel()->selectedFilterId(), QStringLiteral("type-text"));

        key(Qt::Key_Menu);
        QQuickItem *clearItem = nullptr;
        QTRY_VERIFY((clearItem = findQuickItem(
                         window->contentItem(), QStringLiteral("velmora.sidebar.clearHistory")))
            && clearItem->isVisible());
        auto *menu = clearItem->property("menu").value<QObject *>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        // It opens on its first item, highlighted and focused (announced).
        QTRY_VERIFY(clearItem->hasActiveFocus());
        QVERIFY(clearItem->property("highlighted").toBool());
        // The page the menu is drawn in carries its name: Qt hands a page's
        // title to assistive technologies as its name while one listens.
        QQuickItem *menuPage = menu->property("contentItem").value<QQuickItem *>();
        while (menuPage && !menuPage->inherits("QQuickPopupItem"))
            menuPage = menuPage->parentItem();
        QVERIFY(menuPage);
        QCOMPARE(menuPage->property("title").toString(), QStringLiteral("Text"));
        QCOMPARE(QAccessible::queryAccessibleInterface(menuPage)->role(), QAccessible::PopupMenu);

        key(Qt::Key_Return);
        const auto alertIsUp = [window] {
            QObject *alert = window->contentItem()->findChild<QObject *>(
                QStringLiteral("velmora.alert.filterHistoryClear"));
            return alert && alert->property("opened").toBool();
        };
        QTRY_VERIFY(alertIsUp());
        key(Qt::Key_Escape);
        QTRY_VERIFY(!alertIsUp());
        QTRY_COMPARE(focusName(window), QStringLiteral("velmora.sidebar.row.type-text"));
        QCOMPARE(coordinator->viewModel()->selectedFilterId(), QStringLiteral("type-text"));
        QCOMPARE(pageOf(window)->count(), 4);
    }
};

QTEST_MAIN(TestFilterSidebarX11)
#include "tst_filtersidebar_x11.moc"
