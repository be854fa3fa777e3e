// Saves written by a worker's connection: the main thread turns its event
// loop meanwhile, the context reads as before the save until it ends, and
// nothing done to the store in that time is lost or written twice.
#include "ClipboardItemEntity.h"
#include "LogCapture.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "persistence/BackgroundWriterConnection.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <functional>
#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

const StoreError kDiskFull { StoreError::Code::Injected, QStringLiteral("disk full"), 0 };

ClipboardItemEntity *addText(ModelContext &context, const QString &text)
{
    auto *item = new ClipboardItemEntity(ItemType::text);
    item->setTextContent(text);
    context.insert(item);
    return item;
}

QStringList storedTexts(ModelContext &context)
{
    QStringList result;
    auto fetched = context.fetch(FetchDescriptor<ClipboardItemEntity>());
    if (fetched) {
        for (ClipboardItemEntity *item : std::as_const(*fetched))
            result.append(item->textContent().value_or(QString()).left(20));
    }
    result.sort();
    return result;
}

// Another process's connection holding the store's write lock: a save that
// begins while it is held waits for it.
class WriteLock
{
public:
    explicit WriteLock(const QString &path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock()
    {
        release();
        sqlite3_close(m_db);
    }
    [[nodiscard]] bool isHeld() const { return m_held; }
    void release()
    {
        if (std::exchange(m_held, false))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};

// Rows of the entry table as a fresh connection reads them: text (its first
// 20 characters), bookmark, and the bundle identifier of its application.
QStringList rowsOnDisk(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT substr(e.textContent, 1, 20), e.isBookmarked, a.bundleIdentifier "
        "FROM ClipboardItemEntity e LEFT JOIN SourceAppInfoEntity a ON a.pk = e.sourceAppInfo "
        "ORDER BY 1",
        -1, &statement, nullptr);
    QStringList rows;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        rows.append(QStringLiteral("%1|%2|%3")
                        .arg(QString::fromUtf8(
                            reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))))
                        .arg(sqlite3_column_int(statement, 1))
                        .arg(QString::fromUtf8(
                            reinterpret_cast<const char *>(sqlite3_column_text(statement, 2)))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// While it exists, every thread of this process runs on one CPU, and every
// thread but the one that made it only when that one waits (SCHED_IDLE).
// apply() does it again for threads started since.
class OneCpuThisThreadFirst
{
public:
    OneCpuThisThreadFirst()
    {
        sched_getaffinity(0, sizeof(m_cpus), &m_cpus);
        apply();
    }
    ~OneCpuThisThreadFirst()
    {
        forEachThread([this](pid_t thread) {
            sched_setaffinity(thread, sizeof(m_cpus), &m_cpus);
            if (thread != m_self) {
                const sched_param normal {};
                sched_setscheduler(thread, SCHED_OTHER, &normal);
            }
        });
    }
    OneCpuThisThreadFirst(const OneCpuThisThreadFirst &) = delete;
    OneCpuThisThreadFirst &operator=(const OneCpuThisThreadFirst &) = delete;

    void apply() const
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_cpus)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        forEachThread([this, &one](pid_t thread) {
            sched_setaffinity(thread, sizeof(one), &one);
            if (thread != m_self) {
                const sched_param idle {};
                sched_setscheduler(thread, SCHED_IDLE, &idle);
            }
        });
    }

private:
    static void forEachThread(const std::function<void(pid_t)> &act)
    {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            act(pid_t(task.toInt()));
    }
    cpu_set_t m_cpus {};
    const pid_t m_self = pid_t(gettid());
};

// How many of this process's open files are the store or its journal.
qsizetype descriptorsOf(const QString &path)
{
    qsizetype count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target == path || target == path + QStringLiteral("-wal"))
            ++count;
    }
    return count;
}

} // namespace

class TestBackgroundSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("store-%1.store").arg(++m_round));
        auto created = ModelContainer::create(historySchema(), ModelConfiguration::atPath(m_path));
        QVERIFY(created);
        m_container = std::move(*created);
    }
    void cleanup() { m_container.reset(); }

    // A large entry with a new application record, saved with the removal
    // of an older entry; something else happens to the store while the
    // worker writes. Whatever it was, every change ends on disk once, and
    // the entry's reference names the record saved with it.
    void whatHappensMeanwhileIsKept_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("expectedRows");
        const QString big = QStringLiteral("large large large la");
        QTest::newRow("nothing") << "nothing"
                                 << QStringList { "keep|0|", big + "|0|org.example.editor" };
        QTest::newRow("the new entry bookmarked")
            << "bookmark" << QStringList { "keep|0|", big + "|1|org.example.editor" };
        QTest::newRow("another copy saved")
            << "save" << QStringList { "another|0|", "keep|0|", big + "|0|org.example.editor" };
        QTest::newRow("the new entry deleted") << "delete" << QStringList { "keep|0|" };
        QTest::newRow("pending changes rolled back")
            << "rollback" << QStringList { "keep|0|", big + "|0|org.example.editor" };
    }
    void whatHappensMeanwhileIsKept()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, expectedRows);
        ModelContext &context = m_container->mainContext();
        addText(context, QStringLiteral("keep"));
        ClipboardItemEntity *older = addText(context, QStringLiteral("older"));
        QVERIFY(!context.save());

        QString text(4 * 1024 * 1024, QLatin1Char('x'));
        text.replace(0, 20, QStringLiteral("large large large la"));
        QPointer<ClipboardItemEntity> large = addText(context, text);
        auto *app = new SourceAppInfoEntity(QStringLiteral("org.example.editor"),
            QStringLiteral("Editor"), std::nullopt, QDateTime::currentDateTimeUtc());
        large->setSourceAppInfo(app);
        context.remove(older);
        text.clear();

        WriteLock lock(m_path);
        QVERIFY(lock.isHeld());
        QSignalSpy saved(&context, &ModelContext::didSave);
        bool finished = false;
        std::optional<StoreError> outcome;
        // Parameters, not captures: a coroutine outlives its lambda.
        auto saving = [](ModelContext &context, std::optional<StoreError> &outcome,
                          bool &finished) -> QCoro::Task<> {
            outcome = co_await context.saveInBackground();
            finished = true;
        }(context, outcome, finished);

        // The worker waits for the lock: the loop turns, and the context
        // reads as with the changes pending.
        QCoreApplication::processEvents();
        QVERIFY(!finished);
        QVERIFY(context.isSavingInBackground());
        QCOMPARE(storedTexts(context), (QStringList { "keep", "large large large la" }));
        QCOMPARE(rowsOnDisk(m_path), (QStringList { "keep|0|", "older|0|" }));

        lock.release();
        if (meanwhile == QLatin1String("bookmark")) {
            large->setIsBookmarked(true);
        } else if (meanwhile == QLatin1String("save")) {
            addText(context, QStringLiteral("another"));
            QVERIFY(!context.save());
        } else if (meanwhile == QLatin1String("delete")) {
            context.remove(large);
        } else if (meanwhile == QLatin1String("rollback")) {
            context.rollback();
        }
        QTRY_VERIFY(finished);
        QVERIFY2(!outcome, outcome ? qPrintable(outcome->description()) : "");
        QVERIFY(!context.isSavingInBackground());
        QVERIFY(!context.save());
        QVERIFY(!context.hasChanges());
        QCOMPARE(rowsOnDisk(m_path), expectedRows);
        QVERIFY(saved.count() >= 1);
    }

    // The writer's connection is used only by the thread that holds it, in
    // every build: another thread's use is refused and logged, and it moves
    // to another thread only when its holder passes it on.
    void writerConnectionServesOnlyItsHolder()
    {
        LogCapture log;
        auto opened = BackgroundWriterConnection::open(m_path);
        QVERIFY(opened);
        BackgroundWriterConnection &connection = **opened;
        QVERIFY(connection.database("a test"));
        // On a thread of its own (a pool's task awaited here could run here).
        const auto onAnotherThread = [](const std::function<bool()> &work) {
            bool result = false;
            std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
            thread->start();
            thread->wait();
            return result;
        };
        QVERIFY(!onAnotherThread([&connection] {
            return bool(connection.database("a test")) || connection.takeOver()
                || connection.passOn();
        }));
        QCOMPARE(log.messages(QStringLiteral("velmora.store")).size(), 3);

        // Handed over: the worker holds it, this thread no longer does.
        QVERIFY(connection.passOn());
        QVERIFY(!connection.database("a test"));
        const bool workerUsed = onAnotherThread([&connection] {
            const bool taken = connection.takeOver();
            const auto database = connection.database("a test");
            const bool ran = database && !(*database)->execute(QStringLiteral("SELECT 1"));
            return taken && ran && connection.passOn();
        });
        QVERIFY(workerUsed);
        QVERIFY(connection.takeOver());
        QVERIFY(connection.isHeldHere());
        QCOMPARE(log.messages(QStringLiteral("velmora.store")).size(), 4);
    }

    // A failed write leaves every change pending and is told like a failed
    // save(). Its changes that write a large value are left to a worker
    // from then on, with the deletions made by the same work: a save() on
    // this thread writes the others (its short ones included, and the new
    // record a left copy refers to); the next write away that retries them
    // stores them, one that does not retry leaves them alone. A field of a
    // left copy changed meanwhile is not reported saved until it is written.
    // Only the end of the program writes them here.
    void aFailedWriteLeavesOnlyItsLargeChangesToAWorker_data()
    {
        QTest::addColumn<bool>("atTheEnd");
        QTest::newRow("written away") << false;
        QTest::newRow("at the end of the program") << true;
    }
    void aFailedWriteLeavesOnlyItsLargeChangesToAWorker()
    {
        QFETCH(bool, atTheEnd);
        ModelContext &context = m_container->mainContext();
        ClipboardItemEntity *older = addText(context, QStringLiteral("first"));
        QVERIFY(!context.save());
        auto *app = new SourceAppInfoEntity(QStringLiteral("org.example.editor"),
            QStringLiteral("Editor"), std::nullopt, QDateTime::currentDateTimeUtc());
        const QString longText
            = QStringLiteral("first") + QString(ModelContext::kWorkerValueBytes, QLatin1Char('.'));
        ClipboardItemEntity *first = nullptr;
        // The long copy and the removal of its older duplicate: one work.
        (void)context.recordChanges([&] {
            first = addText(context, longText);
            first->setSourceAppInfo(app);
            context.remove(older);
        });
        addText(context, QStringLiteral("short"));
        QSignalSpy failed(&context, &ModelContext::saveFailed);
        context.failNextForTesting(ModelContext::Operation::Save, kDiskFull);

        const std::optional<StoreError> outcome = QCoro::waitFor(context.saveInBackground());
        QVERIFY(outcome);
        QCOMPARE(outcome->message, kDiskFull.message);
        QCOMPARE(failed.count(), 1);
        QVERIFY(context.hasChanges());
        QVERIFY(context.hasChangesForWorkers());
        QCOMPARE(rowsOnDisk(m_path), QStringList { "first|0|" });

        addText(context, QStringLiteral("second"));
        addText(context, QStringLiteral("same app"))->setSourceAppInfo(app);
        QVERIFY(!context.save());
        QCOMPARE(rowsOnDisk(m_path),
            (QStringList { "first|0|", "same app|0|org.example.editor", "second|0|", "short|0|" }));
        QVERIFY(context.hasChangesForWorkers());
        QVERIFY(!context.save()); // nothing of its own: nothing written
        QVERIFY(!QCoro::waitFor(context.saveInBackground())); // nor retried
        QCOMPARE(failed.count(), 1);

        // A bookmark on the waiting copy is not in the file: not reported
        // saved. Put back, there is nothing unwritten to report.
        first->setIsBookmarked(true);
        const std::optional<StoreError> bookmarked = context.save();
        QVERIFY(bookmarked);
        QVERIFY2(bookmarked->message.contains(kDiskFull.message), qPrintable(bookmarked->message));
        first->setIsBookmarked(false);
        QVERIFY(!context.save());
        addText(context, QStringLiteral("third"));
        QVERIFY(!context.save());

        if (atTheEnd)
            QVERIFY(!context.saveEverythingHere());
        else
            QVERIFY(!QCoro::waitFor(context.saveInBackground(ModelContext::LeftChanges::Included)));
        QVERIFY(!context.hasChanges());
        QVERIFY(!context.hasChangesForWorkers());
        QCOMPARE(rowsOnDisk(m_path),
            (QStringList { "first...............|0|org.example.editor",
                "same app|0|org.example.editor", "second|0|", "short|0|", "third|0|" }));
    }

    // A write that fails on the worker (the disk fills up under its
    // connection): once the save has ended and the workers are idle, its
    // connection is closed, whichever thread let go of it last.
    void aConnectionWhoseWriteFailedIsClosed()
    {
        ModelContext &context = m_container->mainContext();
        const qsizetype before = descriptorsOf(m_path);
        bool limitNextConnection = false;
        SqliteDatabase::setOpenHookForTesting([&limitNextConnection](SqliteDatabase &db) {
            if (std::exchange(limitNextConnection, false))
                (void)db.execute(QStringLiteral("PRAGMA max_page_count = 8"));
        });
        const auto unhook = qScopeGuard([] { SqliteDatabase::setOpenHookForTesting({}); });
        LogCapture log;
        // The worker lets go of the write's result right after handing it
        // over, nearly always before this thread has ended the save. On one
        // CPU, with every other thread running only when this one waits,
        // this thread ends the save first, and the worker lets go last.
        const OneCpuThisThreadFirst order;
        for (int round = 0; round < 20; ++round) {
            order.apply();
            addText(context, QString(ModelContext::kWorkerValueBytes, QChar('a' + round)));
            limitNextConnection = true;
            QVERIFY(QCoro::waitFor(context.saveInBackground()));
            QVERIFY(context.hasChangesForWorkers());
        }
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(log.messages(QStringLiteral("velmora.store")), QStringList());
        QCOMPARE(descriptorsOf(m_path), before);
    }

    // Two writes asked for at once are written one after the other, each
    // with what was pending when its turn came.
    void writesFollowOneAnother()
    {
        ModelContext &context = m_container->mainContext();
        addText(context, QStringLiteral("first"));
        int done = 0;
        const auto save = [](ModelContext &context, int &done) -> QCoro::Task<> {
            if (!co_await context.saveInBackground())
                ++done;
        };
        auto one = save(context, done);
        addText(context, QStringLiteral("second"));
        auto two = save(context, done);
        QTRY_COMPARE(done, 2);
        QVERIFY(!context.hasChanges());
        QCOMPARE(rowsOnDisk(m_path), (QStringList { "first|0|", "second|0|" }));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_round = 0;
    std::unique_ptr<ModelContainer> m_container;
};

QTEST_GUILESS_MAIN(TestBackgroundSave)
#include "tst_persistence_backgroundsave.moc"
