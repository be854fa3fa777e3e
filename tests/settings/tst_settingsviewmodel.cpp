/*
 * Checks the logic behind the settings pages without a window: retention clean-up, the excluded
 * applications and their picker, launch at login, the included types and the polling labels. The
 * retention and excluded-list tests build a Fixture, which joins a sandbox, an in-memory store and
 * a view model whose clock and deletion step the test controls; the others use the controllers and
 * policies directly. Several of these objects are shared singletons, so init() and cleanup() reset
 * them around each test, and the tests that need preferences create their sandbox before they
 * touch them.
 */
#include "AppInfoListModel.h"
#include "AppPickerModel.h"
#include "AppSetting.h"
#include "BookmarkPolicy.h"
#include "ClipboardDeletionPipeline.h"
#include "ClipboardItemEntity.h"
#include "ExcludedAppsListModel.h"
#include "ExcludedAppsService.h"
#include "HistoryRetentionPolicy.h"
#include "ImageStorageService.h"
#include "LaunchAtLoginController.h"
#include "Localization.h"
#include "MonitoringPolicy.h"
#include "SettingsPolicies.h"
#include "SettingsViewModel.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "UserDefaults.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QSignalSpy>
#include <QtTest>

// One history entry of a table: its age relative to the new cut-off (in
// seconds; negative is older) and whether it is bookmarked.
struct Entry
{
    qint64 secondsFromCutoff;
    bool bookmarked = false;
};
// Lets QList<Entry> be a data column. The macro has to stand at global scope, which is why Entry
// is outside the unnamed namespace below.
Q_DECLARE_METATYPE(Entry)

namespace {

// The view model over an in-memory store with a fixed "now", fresh
// preferences and the real deletion pipeline.
struct Fixture
{
    // The order of the members matters: images and excludedApps are initialized from the sandbox,
    // and destruction runs in reverse, so the view model goes before the container and the
    // services it uses.
    TestSandbox sandbox;
    std::unique_ptr<ModelContainer> container;
    ImageStorageService images { sandbox.root() + QStringLiteral("/Images") };
    // Stands in for the lookup of installed applications: "unknown.Tool" resolves to nothing,
    // while "org.example.Editor" becomes "Name of org.example.Editor" with a null image.
    ExcludedAppsService excludedApps { sandbox.defaults(),
        [](const QString &id) -> std::optional<ExcludedAppInfo> {
            if (id.startsWith(QStringLiteral("unknown.")))
                return std::nullopt;
            return ExcludedAppInfo { id, QStringLiteral("Name of ") + id, QImage() };
        } };
    // Only a stored false makes the deletion fail; unset or true, the real pipeline runs.
    std::optional<bool> persistOverride;
    // Counts attempts and not successes, as it is raised before the override is looked at.
    int deletionCalls = 0;
    std::unique_ptr<SettingsViewModel> viewModel;
    // Fixed so that cut-offs are exact: three days back is 7 March 2026 at 12:00 local time.
    const QDateTime now { QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime };

    Fixture()
    {
        // The sandbox member already exists when this body runs, so the policy created next works
        // on the sandbox's preferences.
        HistoryRetentionPolicy::resetSharedForTesting();
        container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
        viewModel = std::make_unique<SettingsViewModel>(excludedApps, *container,
            [this](const QList<ClipboardItemEntity *> &items, ModelContext &context) {
                ++deletionCalls;
                // Returns before any item is touched, so a failed save leaves the history as it
                // was.
                if (persistOverride && !*persistOverride)
                    return ClipboardDeletionResult { .requestedItemCount = items.size(),
                        .deletedItemCount = 0,
                        .didPersist = false,
                        .persistenceErrorDescription = QStringLiteral("disk full") };
                return deleteItemsAndAssets(items, context, images);
            });
        viewModel->setClockForTesting([this] { return now; });
    }
    // A destructor's body runs before the members are destroyed, so the shared policy is dropped
    // while the sandbox is still there.
    ~Fixture() { HistoryRetentionPolicy::resetSharedForTesting(); }

    ModelContext &context() const { return container->mainContext(); }

    // Inserts without saving; the caller decides whether the entry reaches the store. With a
    // cut-off of 7 March 12:00, an offset of -86400 dates the entry 6 March 12:00.
    void add(const QDateTime &cutoff, const Entry &entry) const
    {
        auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        item->setTextContent(QStringLiteral("entry"));
        item->setTimestamp(cutoff.addSecs(entry.secondsFromCutoff));
        item->setIsBookmarked(entry.bookmarked);
        context().insert(item);
    }

    // Dereferences the result unchecked, so the count must be able to succeed: an injected fetch
    // failure has to be cleared first.
    qint64 storedCount() const
    {
        return *context().fetchCount(FetchDescriptor<ClipboardItemEntity>());
    }
};

} // namespace

// Each test makes its own sandbox or fixture, so no stored preference passes from one to the next.
// HistoryRetentionPolicy is missing from init() and cleanup() because Fixture resets it itself.
class TestSettingsViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        AppSetting::resetSharedForTesting();
        MonitoringPolicy::resetSharedForTesting();
        BookmarkPolicy::resetSharedForTesting();
    }

    void cleanup()
    {
        // The stubs capture locals of a test by reference. Clearing them here also covers a test
        // that a failed check ended early.
        LaunchAtLoginController::setOperationsForTesting({}, {});
        AppSetting::resetSharedForTesting();
        MonitoringPolicy::resetSharedForTesting();
        BookmarkPolicy::resetSharedForTesting();
    }

    void retentionPreviewAndApply_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<qint64>("expected"); // what the preview counts; 0 for none

        QTest::newRow("nothing older") << QList<Entry> { { 60 }, { 3600 } } << true << qint64(0);
        QTest::newRow("exactly at the cut-off stays")
            << QList<Entry> { { 0 } } << true << qint64(0);
        // Together with the row above this fixes a strict comparison: -1 is older than the cut-off
        // and goes, 0 is not and stays, so one is counted.
        QTest::newRow("one second older expires")
            << QList<Entry> { { -1 }, { 0 } } << true << qint64(1);
        // Age makes no difference to a bookmark: neither the one a hundred days past the cut-off
        // nor the one a second past it is counted.
        QTest::newRow("bookmarked never expire")
            << QList<Entry> { { -86400 * 100, true }, { -1, true } } << true << qint64(0);
        // Of the five, -1 and thirty days older expire; 0 and 10 are not older and the entry a day
        // older is bookmarked, which leaves two.
        QTest::newRow("mixed") << QList<Entry> { { -1 }, { -86400 * 30 }, { 0 }, { -86400, true },
            { 10 } } << true << qint64(2);
        // Unsaved entries count too (the count then looks at memory as well).
        QTest::newRow("unsaved entries")
            << QList<Entry> { { -5 }, { -6, true }, { 5 } } << false << qint64(1);
    }

    // Previews a change to three days, checks that the preview altered nothing, then applies it
    // and checks that exactly the previewed number has gone.
    void retentionPreviewAndApply()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(bool, saved);
        QFETCH(qint64, expected);
        Fixture f;
        // Starts from a different period, so that the change to 3 is a real one and an early
        // change by the preview would show.
        HistoryRetentionPolicy::shared().setRetentionDays(360);
        const QDateTime cutoff = f.now.addDays(-3);
        QCOMPARE(f.viewModel->retentionCutoffDate(3), cutoff);
        for (const Entry &entry : entries)
            f.add(cutoff, entry);
        // save() returns an error or nothing, so the negation means success.
        if (saved)
            QVERIFY(!f.context().save());

        const std::optional<qint64> preview = f.viewModel->previewRetentionCleanup(3);
        // The preview may be empty when there is nothing to delete, which value_or turns into the
        // table's 0; retentionCleanupCount() gives a plain number.
        QCOMPARE(preview.value_or(0), expected);
        QCOMPARE(f.viewModel->retentionCleanupCount(3), expected);
        QCOMPARE(f.storedCount(), qint64(entries.size())); // the preview deletes nothing
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), qint64(360));

        QSignalSpy changed(
            &HistoryRetentionPolicy::shared(), &HistoryRetentionPolicy::retentionDaysChanged);
        // No message means success; a failure would return the text to show.
        QCOMPARE(f.viewModel->applyRetention(3), std::nullopt);
        QCOMPARE(f.deletionCalls, 1); // also for an empty deletion
        // In the "mixed" row five are stored and two expire, so three remain.
        QCOMPARE(f.storedCount(), qint64(entries.size()) - expected);
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), qint64(3));
        QCOMPARE(
            f.sandbox.defaults().integer(HistoryRetentionPolicy::key), std::optional<qint64>(3));
        QCOMPARE(changed.count(), 1);
        // Applying leaves nothing pending, even in the row whose entries were never saved by the
        // test.
        QVERIFY(!f.context().hasChanges());
        // With nothing left to remove the preview is empty, not zero.
        QCOMPARE(f.viewModel->previewRetentionCleanup(3), std::nullopt);
    }

    // A failed count or a failed save shows the failure text and changes
    // neither the period nor the history.
    void retentionFailures_data()
    {
        QTest::addColumn<bool>("countFails");
        QTest::newRow("count fails") << true;
        QTest::newRow("save fails") << false;
    }

    // Breaks either the count or the save, tries both ways of applying, and expects the period of
    // 90 days and both entries to survive.
    void retentionFailures()
    {
        QFETCH(bool, countFails);
        Fixture f;
        HistoryRetentionPolicy::shared().setRetentionDays(90);
        const QDateTime cutoff = f.now.addDays(-3);
        f.add(cutoff, { -10 });
        f.add(cutoff, { -20 });
        QVERIFY(!f.context().save());

        if (countFails) {
            // Fails fetches only; every other operation of the context still works.
            f.context().setFailureInjectorForTesting([](ModelContext::Operation operation)
                                                         -> std::optional<StoreError> {
                if (operation == ModelContext::Operation::Fetch)
                    return StoreError { StoreError::Code::Injected, QStringLiteral("unreadable") };
                return std::nullopt;
            });
            // A failed count looks the same as nothing to delete here; the failure text comes only
            // from applying.
            QCOMPARE(f.viewModel->previewRetentionCleanup(3), std::nullopt);
        } else {
            QCOMPARE(f.viewModel->previewRetentionCleanup(3), std::optional<qint64>(2));
            // Set after the preview, which has counted both entries, so that only the deletion
            // fails.
            f.persistOverride = false;
        }

        const std::optional<QString> message = f.viewModel->applyRetention(3);
        QCOMPARE(message,
            std::optional<QString>(
                localizedText(QStringLiteral("alert_settings_delete_failed_message"))));
        // The second call makes a whole new attempt and returns the same text, this time as a
        // plain string.
        QCOMPARE(f.viewModel->applyRetentionChange(3), *message);
        // A failed count stops before the pipeline is reached, hence 0; a failed save reaches it
        // once in each of the two attempts, hence 2.
        QCOMPARE(f.deletionCalls, countFails ? 0 : 2);
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), qint64(90));
        // storedCount() fetches too, so the injected failure has to go first.
        f.context().setFailureInjectorForTesting({});
        QCOMPARE(f.storedCount(), qint64(2));
    }

    void resetExcludedAppsRestoresTheDefaults()
    {
        Fixture f;
        const QStringList defaults = ExcludedAppsService::defaultBundleIds();
        // Takes one default away and adds a foreign identifier, so the reset must both restore and
        // remove.
        f.viewModel->removeExcludedApp(defaults.first());
        f.viewModel->addExcludedApp(QStringLiteral("org.example.Editor"));
        QVERIFY(f.excludedApps.bundleIdentifiers().contains(QStringLiteral("org.example.Editor")));

        f.viewModel->resetExcludedAppsToDefaults();
        QCOMPARE(
            f.excludedApps.bundleIdentifiers(), QSet<QString>(defaults.cbegin(), defaults.cend()));
        // The preference is stored in sorted order, so it is compared with a sorted copy; the set
        // compared above has no order.
        QStringList sorted = defaults;
        sorted.sort();
        QCOMPARE(f.sandbox.defaults().stringList(ExcludedAppsService::storageKey()),
            std::optional(sorted));
        QCOMPARE(f.excludedApps.excludedApps().size(), defaults.size());

        // Already the defaults: nobody hears of the set, but it is written again.
        QSignalSpy identifiers(&f.excludedApps, &ExcludedAppsService::bundleIdentifiersChanged);
        // With the key gone, its return after the second reset can only come from a new write.
        f.sandbox.defaults().removeObject(ExcludedAppsService::storageKey());
        f.viewModel->resetExcludedAppsToDefaults();
        QCOMPARE(identifiers.count(), 0);
        QCOMPARE(f.sandbox.defaults().stringList(ExcludedAppsService::storageKey()),
            std::optional(sorted));
    }

    // Identifiers that resolve to no application still have a row.
    void excludedListShowsUnresolvedIdentifiers()
    {
        Fixture f;
        f.viewModel->resetExcludedAppsToDefaults();
        f.viewModel->addExcludedApp(QStringLiteral("unknown.Tool"));
        ExcludedAppsListModel model;
        model.setService(&f.excludedApps);
        // The unresolved identifier adds one row to those of the defaults.
        QCOMPARE(model.count(), ExcludedAppsService::defaultBundleIds().size() + 1);
        const int row = model.indexOf(QStringLiteral("unknown.Tool"));
        QVERIFY(row >= 0);
        const QModelIndex index = model.index(row);
        // Without a resolved name the identifier itself is shown, and without an image the icon
        // address is empty.
        QCOMPARE(model.data(index, AppInfoListModel::AppNameRole).toString(),
            QStringLiteral("unknown.Tool"));
        QVERIFY(model.data(index, AppInfoListModel::IconSourceRole).toUrl().isEmpty());

        f.viewModel->removeExcludedApp(QStringLiteral("unknown.Tool"));
        // The model follows the service by itself: the row goes without setService() being called
        // again.
        QCOMPARE(model.indexOf(QStringLiteral("unknown.Tool")), -1);
        QVERIFY(!f.excludedApps.bundleIdentifiers().contains(QStringLiteral("unknown.Tool")));
    }

    void pickerFilter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no search")
            << QString() << QStringList { "org.b.Beta", "com.vendor.Gamma", "org.d.Delta" };
        QTest::newRow("name, any case")
            << QStringLiteral("gAm") << QStringList { "com.vendor.Gamma" };
        // "vendor" is in no name, only in com.vendor.Gamma, so this match has to come from the
        // identifier, again in any case.
        QTest::newRow("identifier only")
            << QStringLiteral("VENDOR") << QStringList { "com.vendor.Gamma" };
        // Only "Delta Tool" contains a blank. A trimmed search would be empty and offer all three
        // applications.
        QTest::newRow("blanks are not trimmed")
            << QStringLiteral(" ") << QStringList { "org.d.Delta" };
        QTest::newRow("excluded never offered") << QStringLiteral("Alpha") << QStringList {};
    }

    void pickerFilter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        const QList<ExcludedAppInfo> installed { { "org.a.Alpha", "Alpha", {} },
            { "org.b.Beta", "Beta", {} }, { "com.vendor.Gamma", "Gamma", {} },
            { "org.d.Delta", "Delta Tool", {} } };
        // The excluded entry carries its identifier as its name, unlike the installed one, so the
        // two can only be matched by identifier. The comparison below also expects the installed
        // order to be kept.
        const QList<ExcludedAppInfo> excluded { { "org.a.Alpha", "org.a.Alpha", {} } };
        QStringList ids;
        for (const ExcludedAppInfo &app : AppPickerModel::filteredApps(installed, excluded, search))
            ids.append(app.bundleIdentifier);
        QCOMPARE(ids, expected);
    }

    // Both login-item calls fail: each change is put back once, the failure
    // text is shown, and the service is never called for the revert.
    void launchAtLoginRevertsWhenTheServiceFails()
    {
        // Created before the reset, so that the shared setting made next uses this sandbox's
        // preferences.
        TestSandbox sandbox;
        AppSetting::resetSharedForTesting();
        int enables = 0;
        int disables = 0;
        LaunchAtLoginController::setOperationsForTesting(
            [&] {
                ++enables;
                return std::optional(
                    LaunchAtLoginError::registrationFailed(QStringLiteral("denied")));
            },
            [&] {
                ++disables;
                return std::optional(
                    LaunchAtLoginError::unregistrationFailed(QStringLiteral("denied")));
            });
        LaunchAtLoginController controller;
        QSignalSpy shown(&controller, &LaunchAtLoginController::showErrorChanged);

        controller.setLaunchAtLogin(true);
        QCOMPARE(enables, 1);
        QCOMPARE(disables, 0);
        QVERIFY(!controller.launchAtLogin());
        QCOMPARE(sandbox.defaults().boolean(AppSetting::launchAtLoginKey), std::optional(false));
        QVERIFY(controller.showError());
        QCOMPARE(controller.errorMessage(),
            localizedText(QStringLiteral("settings_launch_at_login_enable_failed")));
        // Dismisses the first error, so that the second one is a visible change again.
        controller.setShowError(false);

        // Goes past the controller, so the enable stub is not called and its count stays at 1
        // below.
        AppSetting::shared().setLaunchAtLogin(true); // as the start-up sync would
        controller.setLaunchAtLogin(false);
        QCOMPARE(enables, 1);
        QCOMPARE(disables, 1);
        // The revert works in both directions: a failed switch-off ends at true, in memory and in
        // the preferences.
        QVERIFY(controller.launchAtLogin());
        QCOMPARE(sandbox.defaults().boolean(AppSetting::launchAtLoginKey), std::optional(true));
        QVERIFY(controller.showError());
        QCOMPARE(controller.errorMessage(),
            localizedText(QStringLiteral("settings_launch_at_login_disable_failed")));
        // Shown, dismissed and shown again make three changes.
        QCOMPARE(shown.count(), 3);

        // Asking for the value it already has calls nothing.
        controller.setLaunchAtLogin(true);
        QCOMPARE(enables + disables, 2);
        // Drops the shared setting while the local sandbox still exists; cleanup() runs only after
        // the sandbox has gone out of scope.
        AppSetting::resetSharedForTesting();
    }

    void launchAtLoginKeepsASuccessfulChange()
    {
        TestSandbox sandbox;
        AppSetting::resetSharedForTesting();
        int calls = 0;
        // The comma operator counts the call and then yields an empty optional, which stands for
        // success. Both stubs share one counter, so the two changes below give 2.
        LaunchAtLoginController::setOperationsForTesting(
            [&] { return ++calls, std::optional<LaunchAtLoginError>(); },
            [&] { return ++calls, std::optional<LaunchAtLoginError>(); });
        LaunchAtLoginController controller;
        controller.setLaunchAtLogin(true);
        QVERIFY(controller.launchAtLogin());
        QCOMPARE(sandbox.defaults().boolean(AppSetting::launchAtLoginKey), std::optional(true));
        QVERIFY(!controller.showError());
        controller.setLaunchAtLogin(false);
        QVERIFY(!controller.launchAtLogin());
        QCOMPARE(calls, 2);
        AppSetting::resetSharedForTesting();
    }

    // The included-types switches change the set in place and store it.
    void includedTypesPreference()
    {
        TestSandbox sandbox;
        MonitoringPolicy::resetSharedForTesting();
        SettingsPolicies policies;
        QSignalSpy changed(&policies, &SettingsPolicies::excludedTypesChanged);
        QVERIFY(policies.isTypeIncluded(QStringLiteral("image")));

        // What is stored is the set of excluded types, so switching a type off adds it and
        // switching it on removes it.
        policies.setTypeIncluded(QStringLiteral("image"), false);
        QVERIFY(!policies.isTypeIncluded(QStringLiteral("image")));
        QCOMPARE(sandbox.defaults().stringList(MonitoringPolicy::excludedClipboardTypesKey),
            std::optional(QStringList { "image" }));
        // Including the last excluded type stores an empty list; the key is not removed.
        policies.setTypeIncluded(QStringLiteral("image"), true);
        QCOMPARE(sandbox.defaults().stringList(MonitoringPolicy::excludedClipboardTypesKey),
            std::optional(QStringList {}));
        // Already included: still written and announced.
        policies.setTypeIncluded(QStringLiteral("image"), true);
        // Three calls, three signals: the last one changed nothing in the set and still announced
        // it.
        QCOMPARE(changed.count(), 3);

        for (const QString &type : policies.itemTypes())
            policies.setTypeIncluded(type, false);
        std::optional<QStringList> stored
            = sandbox.defaults().stringList(MonitoringPolicy::excludedClipboardTypesKey);
        QVERIFY(stored);
        // Sorted here so that the check does not depend on the stored order; excludedTypes() is
        // then expected to come sorted already.
        stored->sort();
        QCOMPARE(*stored, (QStringList { "file", "image", "link", "text" }));
        QCOMPARE(policies.excludedTypes(), *stored);
        // An unknown type is ignored, so the set stays at the four real ones.
        policies.setTypeIncluded(QStringLiteral("nonsense"), false);
        QCOMPARE(policies.excludedTypes().size(), 4);
        MonitoringPolicy::resetSharedForTesting();
    }

    // The intervals 0.5, 1.0 and 1.5 have labels of their own; 2.0 has none and falls back to a
    // text with the number in it.
    void pollingIntervalLabels()
    {
        TestSandbox sandbox;
        SettingsPolicies policies;
        QCOMPARE(policies.pollingIntervalLabel(0.5),
            localizedText(QStringLiteral("settings_polling_speed_fast")));
        QCOMPARE(policies.pollingIntervalLabel(1.0),
            localizedText(QStringLiteral("settings_polling_speed_normal")));
        QCOMPARE(policies.pollingIntervalLabel(1.5),
            localizedText(QStringLiteral("settings_polling_speed_slow")));
        QCOMPARE(policies.pollingIntervalLabel(2.0),
            localizedFormat(QStringLiteral("settings_polling_interval_value"), 2.0));
    }
};

QTEST_MAIN(TestSettingsViewModel)
#include "tst_settingsviewmodel.moc"
