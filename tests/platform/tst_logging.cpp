#include "LogCapture.h"
#include "Logging.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QLoggingCategory>
#include <QtTest>

// An object whose accessible name is what a history row shows: the text.
class CopiedTextRow : public QObject
{
    Q_OBJECT
};

class CopiedTextRowAccessible : public QAccessibleObject
{
public:
    explicit CopiedTextRowAccessible(QObject *object)
        : QAccessibleObject(object)
    {
    }
    [[nodiscard]] QAccessibleInterface *parent() const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text) const override
    {
        return QStringLiteral("a copied password 7f3a9c");
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
    [[nodiscard]] QAccessible::State state() const override { return {}; }
};

static QAccessibleInterface *rowFactory(const QString &className, QObject *object)
{
    return className == QLatin1String("CopiedTextRow") ? new CopiedTextRowAccessible(object)
                                                       : nullptr;
}

class TestLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { keepCopiedTextOutOfLog(); }

    // Every debug message asked for, as a person sending a debug log would:
    // Qt's accessibility cache, which prints each interface's name as it
    // makes it, stays silent; other categories, the application's own
    // among them, print as asked.
    void copiedTextStaysOutOfADebugLog()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        QAccessible::installFactory(rowFactory);
        const auto uninstall = qScopeGuard([] { QAccessible::removeFactory(rowFactory); });

        LogCapture log;
        CopiedTextRow row;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&row);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("a copied password 7f3a9c"));
        qCDebug(velmoraLog("Test")) << "asked for";
        static const QLoggingCategory qtCategory("qt.core.test");
        qCDebug(qtCategory) << "Qt's own, asked for";

        bool sawOwn = false;
        bool sawQt = false;
        for (const LogCapture::Line &line : log.lines()) {
            QVERIFY2(!line.message.contains("7f3a9c"), qPrintable(line.category));
            sawOwn = sawOwn || line.message.contains("asked for");
            sawQt = sawQt || line.message.contains("Qt's own, asked for");
        }
        QVERIFY(sawOwn);
        QVERIFY(sawQt);
    }

    // The categories stay off whatever rules come, and when they come: set
    // before a category is made or after, by name or by pattern.
    void textCategoriesStayOffUnderAnyRules_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("othersOn"); // whether the rules turn qt.qpa.xcb's debug on
        QTest::newRow("all debug") << "*.debug=true" << true;
        QTest::newRow("by name")
            << "qt.accessibility.cache.debug=true\nqt.accessibility.cache.info=true" << false;
        QTest::newRow("every level of qt") << "qt.*=true" << true;
    }

    void textCategoriesStayOffUnderAnyRules()
    {
        QFETCH(QString, rules);
        QFETCH(bool, othersOn);
        QLoggingCategory before("qt.accessibility.cache");
        QLoggingCategory::setFilterRules(rules);
        const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        QLoggingCategory after("qt.accessibility.atspi");
        QLoggingCategory other("qt.qpa.xcb");
        for (const QLoggingCategory *category : { &before, &after }) {
            QVERIFY2(!category->isDebugEnabled(), category->categoryName());
            QVERIFY2(!category->isInfoEnabled(), category->categoryName());
            QVERIFY(category->isWarningEnabled());
        }
        QCOMPARE(other.isDebugEnabled(), othersOn);
    }
};

QTEST_MAIN(TestLogging)
#include "tst_logging.moc"
