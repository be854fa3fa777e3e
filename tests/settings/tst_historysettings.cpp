/*
 * Follows a change of the history retention period from selection through confirmation to
 * deletion, on a real store kept in memory. The model passes the work to SettingsViewModel, whose
 * deletion callback comes from the fixture: it notes the batch size, then reports a failure or
 * runs the real deletion. Between selection and confirmation the tests move the clock, alter
 * entries or inject errors. The retention policy is shared by the process, so each fixture resets
 * it at both ends.
 */
#include "ClipboardDeletionPipeline.h"
#include "ClipboardItemEntity.h"
#include "ExcludedAppsService.h"
#include "HistoryRetentionPolicy.h"
#include "HistorySettingsModel.h"
#include "ImageStorageService.h"
#include "Localization.h"
#include "SettingsViewModel.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "UserDefaults.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The history page's retention model over an in-memory store, with a clock
// the test moves and a deletion that can be made to fail.
struct Fixture
{
    // Declared first because the image store and the excluded applications are initialised from
    // it; it is also destroyed last.
    TestSandbox sandbox;
    std::unique_ptr<ModelContainer> container;
    ImageStorageService images { sandbox.root() + QStringLiteral("/Images") };
    ExcludedAppsService excludedApps { sandbox.defaults(),
        [](const QString &) { return std::nullopt; } };
    // Makes the deletion callback report an unsaved result without touching the store.
    bool saveFails = false;
    QList<qsizetype> deletions; // entries handed to each deletion
    std::unique_ptr<SettingsViewModel> viewModel;
    // A fixed local noon, so the results do not depend on the day of the run. A period of 3 days
    // puts the cut-off at noon on 7 March.
    QDateTime now { QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime };
    // Declared after viewModel, so it is destroyed while the view model it was given still exists.
    HistorySettingsModel model;

    Fixture()
    {
        HistoryRetentionPolicy::resetSharedForTesting();
        // Longer than the age of any entry the tests add, so nothing has expired at the start. A
        // test that finds 360 afterwards knows that no new period was stored.
        HistoryRetentionPolicy::shared().setRetentionDays(360);
        container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
        viewModel = std::make_unique<SettingsViewModel>(excludedApps, *container,
            [this](const QList<ClipboardItemEntity *> &items, ModelContext &context) {
                // Noted before the failure branch, so a deletion that fails to save is counted
                // too.
                deletions.append(items.size());
                if (saveFails)
                    return ClipboardDeletionResult { .requestedItemCount = items.size(),
                        .didPersist = false };
                return deleteItemsAndAssets(items, context, images);
            });
        // Reads `now` at each call, so a test moves the clock just by assigning to it.
        viewModel->setClockForTesting([this] { return now; });
        model.setSettingsViewModel(viewModel.get());
    }
    ~Fixture() { HistoryRetentionPolicy::resetSharedForTesting(); }

    ModelContext &context() const { return container->mainContext(); }

    // Only inserts the entry; the tests save the context themselves.
    ClipboardItemEntity *add(
        const QString &text, const QDateTime &timestamp, bool bookmarked = false) const
    {
        auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        item->setTextContent(text);
        item->setTimestamp(timestamp);
        item->setIsBookmarked(bookmarked);
        context().insert(item);
        return item;
    }

    // Dereferences the fetch result, so fetching must work when this is called.
    QStringList texts() const
    {
        QStringList result;
        const auto items = context().fetch(FetchDescriptor<ClipboardItemEntity>());
        for (const ClipboardItemEntity *item : *items)
            result.append(item->textContent().value_or(QString()));
        // The fetch asks for no order, so the texts are sorted and expected lists are
        // alphabetical.
        result.sort();
        return result;
    }
};

QString failureText()
{
    return localizedText(QStringLiteral("alert_settings_delete_failed_message"));
}

} // namespace

class TestHistorySettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // While the confirmation is open the history moves on: time passes (a
    // newer entry ages past the cut-off), a counted entry is bookmarked and
    // an old one arrives. Delete removes what was counted and nothing else.
    void confirmationDeletesExactlyWhatItCounted()
    {
        Fixture f;
        const QDateTime cutoff = f.now.addDays(-3);
        f.add("counted", cutoff.addSecs(-10));
        ClipboardItemEntity *laterBookmarked = f.add("bookmarked meanwhile", cutoff.addSecs(-20));
        f.add("bookmarked", cutoff.addDays(-30), true);
        f.add("ages meanwhile", cutoff.addSecs(60));
        // save() gives back an error if there was one, hence the negation.
        QVERIFY(!f.context().save());

        QSignalSpy asked(&f.model, &HistorySettingsModel::confirmationRequested);
        QSignalSpy failed(&f.model, &HistorySettingsModel::failed);
        f.model.selectRetentionDays(3);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(f.model.pendingRetentionDays(), 3);
        // Two of the four count: those 10 and 20 seconds past the cut-off. The bookmarked one is
        // exempt despite its age, and "ages meanwhile" is still 60 seconds too young.
        QCOMPARE(f.model.retentionItemsToDelete(), 2);
        QCOMPARE(f.deletions.size(), 0);
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), qint64(360));

        // The cut-off would now be 13:00, which "ages meanwhile" at 12:01 has passed.
        f.now = f.now.addSecs(3600);
        laterBookmarked->setIsBookmarked(true);
        // Older than even the first cut-off, so a fresh search by date would catch it. That it
        // survives shows the deletion keeps to the entries counted before.
        f.add("arrived meanwhile", cutoff.addSecs(-5));
        QVERIFY(!f.context().save());

        f.model.confirmRetentionChange();
        QCOMPARE(failed.count(), 0);
        // Two were counted, but the one bookmarked since then is spared, so the batch holds one.
        QCOMPARE(f.deletions, QList<qsizetype>({ 1 }));
        QCOMPARE(f.texts(),
            QStringList(
                { "ages meanwhile", "arrived meanwhile", "bookmarked", "bookmarked meanwhile" }));
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), qint64(3));
        QCOMPARE(f.model.pendingRetentionDays(), 0);
        QCOMPARE(f.model.retentionItemsToDelete(), 0);

        // A second confirm has nothing pending and does nothing.
        f.model.confirmRetentionChange();
        QCOMPARE(f.deletions.size(), 1);
    }

    // Nothing expires: the period is stored at once, without a question;
    // cancelling a pending change deletes and stores nothing.
    void applyAtOnceAndCancel()
    {
        Fixture f;
        f.add("recent", f.now.addDays(-1));
        QVERIFY(!f.context().save());
        QSignalSpy asked(&f.model, &HistorySettingsModel::confirmationRequested);

        f.model.selectRetentionDays(90);
        QCOMPARE(asked.count(), 0);
        // The deletion runs even with nothing expired, so one empty batch is recorded.
        QCOMPARE(f.deletions, QList<qsizetype>({ 0 }));
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), qint64(90));
        // Reads the sandbox's defaults directly, to see that the period was stored and not just
        // held in memory.
        QCOMPARE(
            f.sandbox.defaults().integer(HistoryRetentionPolicy::key), std::optional<qint64>(90));

        // The entry is now 11 days old, well past a period of 3 days.
        f.now = f.now.addDays(10);
        f.model.selectRetentionDays(3);
        QCOMPARE(asked.count(), 1);
        f.model.cancelRetentionChange();
        QCOMPARE(f.model.retentionItemsToDelete(), 0);
        // After the cancel nothing is pending, so the only batch stays the empty one from the
        // first selection.
        f.model.confirmRetentionChange();
        QCOMPARE(f.deletions.size(), 1);
        QCOMPARE(f.texts(), QStringList({ "recent" }));
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), qint64(90));
    }

    // A count that fails shows the failure and changes nothing (it is not
    // taken for "nothing to delete"); a failed fetch or save at confirmation
    // leaves the period as it was.
    void failuresChangeNothing_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("count") << "count";
        QTest::newRow("fetch at confirmation") << "confirm fetch";
        QTest::newRow("save at confirmation") << "save";
    }

    void failuresChangeNothing()
    {
        QFETCH(QString, failing);
        Fixture f;
        const QDateTime cutoff = f.now.addDays(-3);
        f.add("old", cutoff.addSecs(-10));
        f.add("older", cutoff.addDays(-10));
        QVERIFY(!f.context().save());
        QSignalSpy asked(&f.model, &HistorySettingsModel::confirmationRequested);
        QSignalSpy failed(&f.model, &HistorySettingsModel::failed);
        // Fails fetches only. Installed before the selection it breaks the count; installed after
        // it, the count succeeds and the confirmation's fetch fails instead.
        const auto failFetches = [&f] {
            f.context().setFailureInjectorForTesting([](ModelContext::Operation operation)
                                                         -> std::optional<StoreError> {
                if (operation == ModelContext::Operation::Fetch)
                    return StoreError { StoreError::Code::Injected, QStringLiteral("unreadable") };
                return std::nullopt;
            });
        };

        if (failing == "count")
            failFetches();
        f.model.selectRetentionDays(3);
        if (failing != "count") {
            QCOMPARE(asked.count(), 1);
            if (failing == "confirm fetch")
                failFetches();
            f.saveFails = failing == "save";
            f.model.confirmRetentionChange();
        } else {
            QCOMPARE(asked.count(), 0);
        }

        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), failureText());
        // Only the "save" row gets as far as the deletion callback; the other two stop at a failed
        // fetch.
        QCOMPARE(f.deletions.size(), failing == "save" ? 1 : 0);
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), qint64(360));
        QCOMPARE(f.model.pendingRetentionDays(), 0);
        // The injector has to go first, or the fetch in texts() would fail as well. The rollback
        // drops unsaved changes, so the comparison is with what the store holds.
        f.context().setFailureInjectorForTesting({});
        f.context().rollback();
        QCOMPARE(f.texts(), QStringList({ "old", "older" }));
    }
};

// No window or QML is involved, so a core application object is enough.
QTEST_GUILESS_MAIN(TestHistorySettings)
#include "tst_historysettings.moc"
