/*
 * Runs UpdateService against a fake updater that records what it is told. init() builds a new
 * service for each test and keeps a plain pointer to the fake that the service owns. The tests
 * then play the updater's part by calling the delegate methods on the service, and check the
 * values and the change signals that follow. The last test turns to the shared service instead and
 * watches it through bindings in a QML object.
 */
#include "BundleInfo.h"
#include "QmlModules.h"
#include "UpdateService.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

// The update service over a fake updater: how it starts the updater, which
// callbacks change its two values and when observers hear of it.

namespace {

// Writes its calls into a list owned by the test, so the order across different methods can be
// compared in one go.
class FakeUpdater : public Updater
{
public:
    explicit FakeUpdater(QStringList *calls)
        : m_calls(calls)
    {
    }

    UpdaterDelegate *delegate = nullptr;

    void setDelegate(UpdaterDelegate *d) override
    {
        // Attaching and detaching get different entries; destructionLeavesNoDelegateBehind()
        // relies on the second.
        delegate = d;
        *m_calls << (d ? "setDelegate" : "setDelegate(null)");
    }
    void startUpdater() override { *m_calls << "startUpdater"; }
    void setAutomaticallyChecksForUpdates(bool enabled) override
    {
        // The bool is formatted as a number, so enabling is logged as "automaticChecks=1".
        m_automatic = enabled;
        *m_calls << QStringLiteral("automaticChecks=%1").arg(enabled);
    }
    bool automaticallyChecksForUpdates() const override { return m_automatic; }
    void checkForUpdates() override { *m_calls << "checkForUpdates"; }

private:
    // Must outlive the fake, which still writes to it while the service is being destroyed.
    QStringList *m_calls;
    bool m_automatic = false;
};

// The address is the same for each item, so two finds differ only in their version.
UpdateItem update(const QString &version)
{
    return { version, QUrl("https://example.org/velmora/download") };
}

} // namespace

class TestUpdateService : public QObject
{
    Q_OBJECT

private:
    // Declared before m_service and therefore destroyed after it.
    QStringList m_calls;
    std::unique_ptr<UpdateService> m_service;
    // Not owned; valid only as long as m_service lives.
    FakeUpdater *m_updater = nullptr;

private Q_SLOTS:
    void init()
    {
        // Cleared before the service is built, because construction already makes entries.
        m_calls.clear();
        auto updater = std::make_unique<FakeUpdater>(&m_calls);
        // Taken before the move, which leaves the local pointer empty.
        m_updater = updater.get();
        m_service = std::make_unique<UpdateService>(std::move(updater));
    }

    void cleanup() { m_service.reset(); }

    void constructionStartsTheUpdater()
    {
        // The delegate has to be in place before the start, or a callback made while starting
        // would reach nobody.
        QCOMPARE(m_calls, QStringList({ "setDelegate", "startUpdater", "automaticChecks=1" }));
        QCOMPARE(m_updater->delegate, static_cast<UpdaterDelegate *>(m_service.get()));
        QCOMPARE(m_service->updaterController(), m_updater);
        // Nothing known until a check answers.
        QVERIFY(!m_service->isUpdateAvailable());
        QVERIFY(!m_service->availableUpdateVersion());
        // The version is an optional; its text form turns "none" into an empty string.
        QCOMPARE(m_service->availableUpdateVersionText(), QString());
    }

    void userCheckGoesToTheUpdater()
    {
        // Drops the entries from construction, so only the requests are compared. Two requests
        // must give two checks, not one merged check.
        m_calls.clear();
        m_service->requestUpdateCheck();
        m_service->requestUpdateCheck();
        QCOMPARE(m_calls, QStringList({ "checkForUpdates", "checkForUpdates" }));
    }

    void scheduledUpdatesAreShownByTheApplication()
    {
        // Called through the interface, as an updater would. The answer must be false for both
        // values of the second argument.
        const UpdaterDelegate &delegate = *m_service;
        QVERIFY(delegate.supportsGentleScheduledUpdateReminders());
        QVERIFY(
            !delegate.standardUserDriverShouldHandleShowingScheduledUpdate(update("2.0"), true));
        QVERIFY(
            !delegate.standardUserDriverShouldHandleShowingScheduledUpdate(update("2.0"), false));
    }

    void outcomesAndNotifications()
    {
        // The counts add up over the whole test. As available/version they go 0/0 after "not
        // found", 1/1 after 2.1, still 1/1 after 2.1 again, 1/2 after 2.2, unchanged after the
        // error, and 2/3 once nothing is found any more.
        QSignalSpy available(m_service.get(), &UpdateService::isUpdateAvailableChanged);
        QSignalSpy version(m_service.get(), &UpdateService::availableUpdateVersionChanged);
        UpdaterDelegate &delegate = *m_service;

        // "Not found" first: the values are already those; nobody hears of it.
        delegate.updaterDidNotFindUpdate();
        QCOMPARE(available.size(), 0);
        QCOMPARE(version.size(), 0);

        delegate.updaterDidFindValidUpdate(update("2.1"));
        QVERIFY(m_service->isUpdateAvailable());
        QCOMPARE(m_service->availableUpdateVersion(), std::optional<QString>("2.1"));
        QCOMPARE(available.size(), 1);
        QCOMPARE(version.size(), 1);

        // The same version again notifies neither value.
        delegate.updaterDidFindValidUpdate(update("2.1"));
        QCOMPARE(available.size(), 1);
        QCOMPARE(version.size(), 1);

        // A newer find changes only the version.
        delegate.updaterDidFindValidUpdate(update("2.2"));
        QCOMPARE(available.size(), 1);
        QCOMPARE(version.size(), 2);
        QCOMPARE(m_service->availableUpdateVersionText(), QStringLiteral("2.2"));

        // An error leaves everything as it was.
        delegate.updaterDidAbortWithError(QStringLiteral("Host unreachable"));
        QVERIFY(m_service->isUpdateAvailable());
        QCOMPARE(available.size(), 1);

        delegate.updaterDidNotFindUpdate();
        QVERIFY(!m_service->isUpdateAvailable());
        QVERIFY(!m_service->availableUpdateVersion());
        QCOMPARE(available.size(), 2);
        QCOMPARE(version.size(), 3);
    }

    void destructionLeavesNoDelegateBehind()
    {
        // The fake is gone after this and m_updater must not be used, so the check reads the list.
        // The reset in cleanup() then finds an empty pointer and does nothing.
        m_service.reset();
        QCOMPARE(m_calls.last(), QStringLiteral("setDelegate(null)"));
    }

    // The views read the shared service from QML. This build has no feed,
    // so its first check finds nothing and the values stay as they start.
    void sharedServiceInQml()
    {
        // Set before this test first touches the shared service, so that its start already sees no
        // feed.
        BundleInfo::setInfoValueForTesting(QStringLiteral("VelmoraUpdateFeedURL"), std::nullopt);
        QQmlEngine engine;
        // The import path must be known before setData(), which compiles the text and resolves its
        // imports.
        addVelmoraQmlImportPath(&engine);
        QQmlComponent component(&engine);
        // Both properties are bindings, so they follow the service only if it sends its change
        // signals.
        component.setData(R"(
            import QtQml
            import Velmora.Core
            QtObject {
                property bool available: UpdateService.isUpdateAvailable
                property string version: UpdateService.availableUpdateVersion
                function check() { UpdateService.requestUpdateCheck() }
            })",
            QUrl());
        // Declared after the engine, so the object is destroyed first.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("available").toBool(), false);
        QCOMPARE(object->property("version").toString(), QString());
        // QML must get the very object that C++ code uses; a second instance made by the engine
        // would never see its updates.
        QCOMPARE(engine.singletonInstance<UpdateService *>(
                     qmlTypeId("Velmora.Core", 1, 0, "UpdateService")),
            &UpdateService::shared());

        UpdateService::shared().updaterDidFindValidUpdate(update("3.0"));
        QCOMPARE(object->property("available").toBool(), true);
        QCOMPARE(object->property("version").toString(), QStringLiteral("3.0"));

        // The check at start, and the user's check, both answer "not found".
        QVERIFY(QMetaObject::invokeMethod(object.get(), "check"));
        // The answer may come on a later turn of the event loop, so this waits for it; the version
        // is then compared directly.
        QTRY_COMPARE(object->property("available").toBool(), false);
        QCOMPARE(object->property("version").toString(), QString());
        BundleInfo::resetInfoValuesForTesting();
    }
};

QTEST_MAIN(TestUpdateService)
#include "tst_updateservice.moc"
