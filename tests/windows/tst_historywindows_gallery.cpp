// Pictures of the compact panel and the expanded window (as a list and as a
// grid, at their usual and their smallest size), light and dark, in all six
// languages, and of the sidebar's menu and the confirmation it leads to,
// saved under <build>/screenshots/ for a person to look at.
#include "HistoryWindowsFixture.h"

#include "ClipboardViewModel.h"
#include "GalleryView.h"
#include "QuickItemSearch.h"
#include "Theme.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

// Drives real windows through a fixed sequence of states and writes a PNG at each stop; the checks
// confirm that a state was reached, not how it looks. The fixture supplies the services, the
// history and the coordinators, and save() is the one way a picture reaches m_folder, which
// initTestCase() must have set first. Each test fills the emptied history, waits for the page
// count that proves a filter or search has taken effect, then saves. Theme, language and layout
// are shared settings that outlive a test, so tests set what they depend on.
class TestHistoryWindowsGallery : public QObject, public HistoryWindowsFixture
{
    Q_OBJECT

    QString m_folder;

    void save(QQuickWindow *window, const QString &name)
    {
        // A window still fading in would be pictured half transparent.
        QTRY_COMPARE(window->opacity(), 1.0);
        const QImage image = grabSettled(window);
        QVERIFY2(!image.isNull(), qPrintable(name));
        QVERIFY(image.save(m_folder + QLatin1Char('/') + name));
    }

    // Scene coordinates are the window's own, which QTest::mouseClick() expects.
    static QPoint centreOf(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

private Q_SLOTS:
    void initTestCase()
    {
        setUpServices();
        m_folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QVERIFY(QDir().mkpath(m_folder));
        // No hover on any window: the pointer rests in the screen's corner.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // bottomRight() is the last pixel inside the rectangle: (1919, 1079) on a 1920 by 1080
        // screen at the origin.
        QCursor::setPos(screen.bottomRight());
    }

    // Qt Test runs this before every data row too, so the counts of 7 below hold for each language
    // and scheme.
    void init() { emptyHistory(); }

    void cleanupTestCase()
    {
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
    }

    // The sidebar's context menu on the text filter, and the confirmation
    // its entry asks for.
    void sidebarMenuAndConfirmation()
    {
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        addMixedHistory();
        KeyableWindow *window = nullptr;
        auto coordinator = makeCompact(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QTRY_COMPARE(pageOf(window)->count(), 7);
        QQuickItem *row
            = findQuickItem(window->contentItem(), QStringLiteral("velmora.sidebar.row.type-text"));
        QVERIFY(row);
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, centreOf(row));
        QQuickItem *clear = nullptr;
        // The entry is looked up again on each try, because it may appear some time after the
        // right click.
        QTRY_VERIFY((clear = findQuickItem(
                         window->contentItem(), QStringLiteral("velmora.sidebar.clearHistory"))));
        // A popup is no visual item, so the menu is reached through its entry's property.
        QObject *menu = clear->property("menu").value<QObject *>();
        QVERIFY(menu);
        // "opened" turns true once the opening transition is over, so the picture and the click
        // meet a menu at rest.
        QTRY_VERIFY(menu->property("opened").toBool());
        save(window, QStringLiteral("windows-compact-sidebar-menu.png"));

        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(clear));
        QObject *alert = window->contentItem()->findChild<QObject *>(
            QStringLiteral("velmora.alert.filterHistoryClear"));
        QVERIFY(alert);
        QTRY_VERIFY(alert->property("opened").toBool());
        // Asking to clear also chooses the text filter: 4 of the 7 entries remain listed, none
        // deleted yet.
        QTRY_COMPARE(pageOf(window)->count(), 4);
        save(window, QStringLiteral("windows-compact-clear-text-history.png"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!alert->property("opened").toBool());
    }

    void windows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("code");
        const std::pair<const char *, const char *> languages[]
            = { { "english", "en" }, { "korean", "ko" }, { "japanese", "ja" }, { "spanish", "es" },
                  { "german", "de" }, { "french", "fr" } };
        // Six languages by two schemes give 12 rows; "ko-dark" carries "korean", true and "ko".
        for (const auto &[language, code] : languages) {
            for (const bool dark : { false, true })
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(
                    QString::fromLatin1(code), dark ? "dark" : "light")))
                    << QString::fromLatin1(language) << dark << QString::fromLatin1(code);
        }
    }
    void windows()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(QString, code);
        Theme::instance()->setPrefersDarkColorScheme(dark);
        AppSetting::shared().setLanguagePreferenceRawValue(language);
        addMixedHistory();
        const QString suffix = QStringLiteral("%1-%2.png").arg(code, dark ? "dark" : "light");

        {
            // This block's scope ends the compact coordinator before an expanded window is built.
            KeyableWindow *window = nullptr;
            auto coordinator = makeCompact(window);
            QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
            QTRY_COMPARE(pageOf(window)->count(), 7);
            coordinator->viewModel()->setSelectedItemId(pageOf(window)->items().at(1)->id());
            save(window, QStringLiteral("windows-compact-") + suffix);
            coordinator->viewModel()->setSelectedFilterId(QStringLiteral("bookmarked"));
            QTRY_COMPARE(pageOf(window)->count(), 2);
            save(window, QStringLiteral("windows-compact-bookmarked-") + suffix);
            // Back to all entries first, so that the search text alone empties the page.
            coordinator->viewModel()->setSelectedFilterId(QStringLiteral("all"));
            coordinator->viewModel()->setSearchText(QStringLiteral("nothing matches this"));
            QTRY_COMPARE(pageOf(window)->count(), 0);
            save(window, QStringLiteral("windows-compact-noresults-") + suffix);
        }
        for (const bool grid : { false, true }) {
            // Set before the window is built, so it opens in this layout.
            ExpandedViewLayoutSetting::shared().setGridLayout(grid);
            KeyableWindow *window = nullptr;
            auto coordinator = makeExpanded(window);
            QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
            QTRY_COMPARE(pageOf(window)->count(), 7);
            coordinator->viewModel()->setSelectedItemId(pageOf(window)->items().at(1)->id());
            // Gives for example "windows-expanded-list-en-light.png"; the smallest size gives
            // "windows-expanded-minimum-en-light.png" and
            // "windows-expanded-grid-minimum-en-light.png".
            save(window,
                QStringLiteral("windows-expanded-%1-").arg(grid ? "grid" : "list") + suffix);
            window->resize(1000, 600);
            // The window system may apply a resize later, so the new size is awaited before the
            // picture.
            QTRY_COMPARE(window->size(), QSize(1000, 600));
            save(window,
                QStringLiteral("windows-expanded-%1minimum-").arg(grid ? "grid-" : "") + suffix);
            coordinator->closeWindow();
        }
    }
};

QTEST_MAIN(TestHistoryWindowsGallery)
#include "tst_historywindows_gallery.moc"
