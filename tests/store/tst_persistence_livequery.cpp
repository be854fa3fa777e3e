// The live list of entries that the history views are built on: it must
// follow the context with row-level signals, never a reset.
#include "ClipboardItemEntity.h"
#include "SharedModelContainer.h"
#include "persistence/LiveQuery.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

// Inserts an entry whose timestamp lies ageSeconds before now, so a larger age puts it lower in a
// newest-first list. Nothing is saved here, which lets a test keep the entry pending.
ClipboardItemEntity *addText(ModelContext &context, const QString &text, qint64 ageSeconds)
{
    auto *item = new ClipboardItemEntity(ItemType::text);
    item->setTextContent(text);
    item->setTimestamp(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds));
    context.insert(item);
    return item;
}

// Reads the rows in query order. An entry without text gives an empty string, so the result still
// has one element for each row.
QStringList texts(const LiveQuery &query)
{
    QStringList result;
    for (auto *item : query.objectsAs<ClipboardItemEntity>())
        result.append(item->textContent().value_or(QString()));
    return result;
}

// Records every structural signal of a model in one list, in order.
struct RowLog
{
    // The lambdas hold this and are connected without a context object, so the connections last as
    // long as the model. The log must therefore stay at one address, and the model must not signal
    // after the log is gone.
    explicit RowLog(QAbstractItemModel *model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted,
            [this](const QModelIndex &, int first, int last) {
                events.append(QStringLiteral("insert %1-%2").arg(first).arg(last));
            });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved,
            [this](const QModelIndex &, int first, int last) {
                events.append(QStringLiteral("remove %1-%2").arg(first).arg(last));
            });
        // Qt states the destination in row numbers from before the move. A single row moved up
        // reports its final row; one moved down reports its final row plus one.
        QObject::connect(model, &QAbstractItemModel::rowsMoved,
            [this](const QModelIndex &, int first, int, const QModelIndex &, int row) {
                events.append(QStringLiteral("move %1 to %2").arg(first).arg(row));
            });
        // Only the first row is logged, so a change that spans several rows would show up as one
        // event.
        QObject::connect(
            model, &QAbstractItemModel::dataChanged, [this](const QModelIndex &topLeft) {
                events.append(QStringLiteral("data %1").arg(topLeft.row()));
            });
        QObject::connect(model, &QAbstractItemModel::modelReset,
            [this] { events.append(QStringLiteral("reset")); });
    }
    QStringList events;
};

const QList<SortDescriptor> kNewestFirst { { QStringLiteral("timestamp"), Qt::DescendingOrder } };

} // namespace

class LiveQueryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Three saved entries sort newest first as new, mid, old in rows 0, 1 and 2. The save makes
    // them the state that a later rollback() returns to.
    void init()
    {
        m_container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
        auto &context = m_container->mainContext();
        m_old = addText(context, QStringLiteral("old"), 300);
        m_mid = addText(context, QStringLiteral("mid"), 200);
        m_new = addText(context, QStringLiteral("new"), 100);
        // The result of save() tests as true on failure, hence the negation.
        QVERIFY(!context.save());
    }
    void cleanup() { m_container.reset(); }

    void followsInsertsDeletesAndSavesRowByRow();
    void rollbackUndoesRowsAndFields();
    void fieldChangesMoveRowsInAndOut();

private:
    std::unique_ptr<ModelContainer> m_container;
    ClipboardItemEntity *m_old = nullptr;
    ClipboardItemEntity *m_mid = nullptr;
    ClipboardItemEntity *m_new = nullptr;
};

void LiveQueryTest::followsInsertsDeletesAndSavesRowByRow()
{
    auto &context = m_container->mainContext();
    LiveQuery query(context, FetchDescriptor<ClipboardItemEntity>(std::nullopt, kNewestFirst));
    // Checks the model's own consistency while it changes and reports a breach as a test failure.
    // It is declared after the query, so it is destroyed first.
    QAbstractItemModelTester tester(&query, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(texts(query),
        (QStringList { QStringLiteral("new"), QStringLiteral("mid"), QStringLiteral("old") }));
    QCOMPARE(query.data(query.index(1), LiveQuery::ObjectRole).value<QObject *>(), m_mid);
    RowLog log(&query);
    QSignalSpy countSpy(&query, &LiveQuery::countChanged);

    // Ages 0 and 150 fall before new (100) and between new and mid (200), which gives inserts at
    // rows 0 and 2. That pushes old down to row 4, where it is removed. The save must add no event
    // of its own, so the next entry in the log is the field change on new, now in row 1.
    addText(context, QStringLiteral("newest"), 0);
    addText(context, QStringLiteral("between"), 150);
    context.remove(m_old);
    QVERIFY(!context.save());
    m_new->setIsBookmarked(false); // an equal value still reaches the views
    QCOMPARE(log.events,
        (QStringList { QStringLiteral("insert 0-0"), QStringLiteral("insert 2-2"),
            QStringLiteral("remove 4-4"), QStringLiteral("data 1") }));
    QCOMPARE(texts(query),
        (QStringList { QStringLiteral("newest"), QStringLiteral("new"), QStringLiteral("between"),
            QStringLiteral("mid") }));
    // Two inserts and one removal change the count; the save and the field change do not.
    QCOMPARE(countSpy.size(), 3);
    QCOMPARE(query.count(), 4);
}

void LiveQueryTest::rollbackUndoesRowsAndFields()
{
    auto &context = m_container->mainContext();
    LiveQuery query(context, FetchDescriptor<ClipboardItemEntity>(std::nullopt, kNewestFirst));
    QAbstractItemModelTester tester(&query, QAbstractItemModelTester::FailureReportingMode::QtTest);
    addText(context, QStringLiteral("pending"), 0);
    context.remove(m_mid);
    m_old->setTextContent(QStringLiteral("edited"));
    // Attached after the pending edits, so that only the events of the rollback are logged.
    RowLog log(&query);

    // Before this call the rows are pending, new, old. Dropping pending leaves old in row 1, where
    // its text is restored, and mid then returns between new and old. The order matters for the
    // numbers: with mid back first, old would report row 2.
    context.rollback();
    QCOMPARE(texts(query),
        (QStringList { QStringLiteral("new"), QStringLiteral("mid"), QStringLiteral("old") }));
    QCOMPARE(log.events,
        (QStringList { QStringLiteral("remove 0-0"), QStringLiteral("data 1"),
            QStringLiteral("insert 1-1") }));
}

void LiveQueryTest::fieldChangesMoveRowsInAndOut()
{
    auto &context = m_container->mainContext();
    LiveQuery bookmarks(context,
        FetchDescriptor<ClipboardItemEntity>(
            Predicate::isTrue(QStringLiteral("isBookmarked")), kNewestFirst));
    LiveQuery all(context, FetchDescriptor<ClipboardItemEntity>(std::nullopt, kNewestFirst));
    QAbstractItemModelTester bookmarkTester(
        &bookmarks, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester allTester(
        &all, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(bookmarks.count(), 0);
    RowLog bookmarkLog(&bookmarks);
    RowLog allLog(&all);

    // The entry old enters the empty list at row 0, then new is inserted above it, so clearing the
    // flag on old removes row 1.
    m_old->setIsBookmarked(true);
    m_new->setIsBookmarked(true);
    m_old->setIsBookmarked(false);
    QCOMPARE(bookmarkLog.events,
        (QStringList { QStringLiteral("insert 0-0"), QStringLiteral("insert 0-0"),
            QStringLiteral("remove 1-1") }));
    QCOMPARE(texts(bookmarks), QStringList { QStringLiteral("new") });

    // A sort field change is a move, not a remove and insert.
    m_old->setTimestamp(QDateTime::currentDateTimeUtc());
    QCOMPARE(texts(all),
        (QStringList { QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("mid") }));
    // The first three events belong to the bookmark changes above and are skipped. The entry old
    // then goes from row 2 to row 0, and its data change must follow the move, because it names
    // the new row.
    QCOMPARE(allLog.events.mid(3),
        (QStringList { QStringLiteral("move 2 to 0"), QStringLiteral("data 0") }));
}

QTEST_GUILESS_MAIN(LiveQueryTest)
#include "tst_persistence_livequery.moc"
