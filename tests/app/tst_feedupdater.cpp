/*
 * Runs the updater against a small HTTP server inside the test process and checks what it reports.
 * A test puts a body and a status into the fixture, starts a scheduled or a user's check and waits
 * for checkFinished. What happened is then read from three records: the delegate's events, the
 * outcomes given to the presenter and the number of requests that reached the server. init()
 * clears these before each test and each data row, so the counts start from zero. The version
 * comparison underneath is tested directly, without the server.
 */
#include "FeedUpdater.h"
#include "LogCapture.h"
#include "Logging.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

// The feed updater against a feed served on the loopback address.

namespace {

const QString runningVersion = QStringLiteral("1.9.3");

// Notes the updater's calls in order and answers its questions from two switches. With the
// defaults the application takes care of showing a scheduled find, so the updater itself stays
// quiet.
class RecordingDelegate : public UpdaterDelegate
{
public:
    QStringList events;
    bool gentle = true;
    bool letUpdaterShow = false;

    void updaterDidFindValidUpdate(const UpdateItem &item) override
    {
        events << QStringLiteral("found %1 %2")
                      .arg(item.displayVersionString, item.downloadURL.toString());
    }
    void updaterDidNotFindUpdate() override { events << QStringLiteral("not found"); }
    void updaterDidAbortWithError(const QString &) override { events << QStringLiteral("error"); }
    bool supportsGentleScheduledUpdateReminders() const override { return gentle; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(
        const UpdateItem &, bool) const override
    {
        return letUpdaterShow;
    }
};

// Receives the addresses QDesktopServices would hand to the browser.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

// Joins the parts without escaping them, so the arguments must not contain quotes or backslashes
// that would break the JSON.
QByteArray feed(
    const QByteArray &version, const QByteArray &url = "https://example.org/velmora/download")
{
    return "{\"version\": \"" + version + "\", \"downloadURL\": \"" + url + "\"}";
}

} // namespace

class TestFeedUpdater : public QObject
{
    Q_OBJECT

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    // The route reads the body and the status when a request arrives, so a test can change them
    // between two checks of the same updater.
    QByteArray m_body;
    QHttpServerResponse::StatusCode m_status = QHttpServerResponse::StatusCode::Ok;
    int m_requests = 0;
    QNetworkAccessManager m_network;
    // Updaters keep a pointer to this object. They are locals of the test functions and are gone
    // before init() replaces its contents for the next test.
    RecordingDelegate m_delegate;
    QStringList m_presented;

    // Valid only after initTestCase() has stored the port the server got.
    QUrl url(const QString &path = QStringLiteral("/feed")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    // The presenter installed here takes the place of the updater's dialog: outcomes are written
    // to m_presented and no window waits for a click. The lambda captures the fixture, which
    // outlives the updater.
    std::unique_ptr<FeedUpdater> makeUpdater(const QUrl &feedURL)
    {
        auto updater = std::make_unique<FeedUpdater>(feedURL, runningVersion, &m_network);
        updater->setDelegate(&m_delegate);
        updater->setPresenter([this](FeedUpdater::Outcome outcome, const UpdateItem &item) {
            switch (outcome) {
            case FeedUpdater::Outcome::UpdateFound:
                m_presented << QStringLiteral("found %1").arg(item.displayVersionString);
                break;
            case FeedUpdater::Outcome::UpToDate:
                m_presented << QStringLiteral("up to date");
                break;
            case FeedUpdater::Outcome::CheckFailed:
                m_presented << QStringLiteral("failed");
                break;
            }
        });
        return updater;
    }

    // Runs the check at start of a started updater and waits for its end.
    void runScheduledCheck(FeedUpdater &updater)
    {
        // The spy exists before the check can start, so the signal cannot be missed. A scheduled
        // check needs both steps that follow: the updater started and automatic checks switched
        // on. On a timeout QVERIFY marks the test failed but returns only from this helper.
        QSignalSpy finished(&updater, &FeedUpdater::checkFinished);
        updater.startUpdater();
        updater.setAutomaticallyChecksForUpdates(true);
        QVERIFY(finished.wait(10000));
    }

    void runUserCheck(FeedUpdater &updater)
    {
        QSignalSpy finished(&updater, &FeedUpdater::checkFinished);
        updater.checkForUpdates();
        // Counts the signals instead of calling wait(), which would accept only a further
        // emission. A check that finishes inside checkForUpdates() is therefore noticed too.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 10000);
    }

    // Keeps only warnings of the updater's own category, so messages from Qt or other parts do not
    // disturb the counts.
    static QStringList updaterWarnings(const LogCapture &log)
    {
        return log.messages(
            QString::fromLatin1(velmoraLog("Updater").categoryName()), QtWarningMsg);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The handler runs in this thread from the event loop, so the fields need no lock, but a
        // request is answered only while a test is waiting or processing events.
        m_server.route("/feed", [this] {
            ++m_requests;
            return QHttpServerResponse("application/json", m_body, m_status);
        });
        // Without a port argument the system picks a free one, so parallel runs do not collide. A
        // result of 0 means that listening failed.
        m_port = m_server.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
    }

    void init()
    {
        m_body.clear();
        m_status = QHttpServerResponse::StatusCode::Ok;
        m_requests = 0;
        // Assigning a new object resets the events and both switches together, so a switch changed
        // by one test does not reach the next.
        m_delegate = RecordingDelegate();
        m_presented.clear();
    }

    void versionsCompareByComponent_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order");
        // Components compare as numbers: 10 is greater than 9, although as text "1.10.0" sorts
        // before "1.9.3".
        QTest::newRow("ten after nine") << "1.10.0"
                                        << "1.9.3" << 1;
        QTest::newRow("major") << "2.0"
                               << "1.99.99" << 1;
        QTest::newRow("equal") << "1.9.3"
                               << "1.9.3" << 0;
        QTest::newRow("missing components are zero") << "1.2"
                                                     << "1.2.0.0" << 0;
        QTest::newRow("leading zeros") << "1.02"
                                       << "1.2" << 0;
        QTest::newRow("extra component") << "1.2.0.1"
                                         << "1.2" << 1;
        QTest::newRow("older") << "0.20"
                               << "1.0" << -1;
        // Both second components are too large for a signed 64-bit integer, so converting them
        // would fail. The left one has more digits and is greater, although as text it begins with
        // the smaller digit.
        QTest::newRow("longer than any integer") << "1.123456789012345678901234567890"
                                                 << "1.99999999999999999999" << 1;
    }

    void versionsCompareByComponent()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        QCOMPARE(compareVersions(left, right), order);
        // Swapping the sides must flip the sign. The results are compared by value, so
        // compareVersions() has to return exactly 1, 0 or -1.
        QCOMPARE(compareVersions(right, left), -order);
    }

    void validVersions()
    {
        for (const char *valid : { "1", "1.10.0", "0.0.1", "2024.12.31" })
            QVERIFY2(isValidVersion(valid), valid);
        // Parts may not be empty and nothing but digits and dots is allowed, not even a leading
        // space. The last entry uses Arabic-Indic digits: they are digits in Unicode but not
        // accepted here.
        for (const char *invalid :
            { "", "v1.2", "1.2-beta", "1..2", "1.", ".1", " 1.2", "1,2", "١.٢" })
            QVERIFY2(!isValidVersion(invalid), invalid);
    }

    void feedOutcomes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("warns");
        const QStringList notFound { "not found" };
        QTest::newRow("newer") << feed(
            "1.10.0") << QStringList { "found 1.10.0 https://example.org/velmora/download" }
                               << false;
        // Space around the version is trimmed before it is checked and reported, and a plain http
        // address is accepted as well as https.
        QTest::newRow("newer, surrounding space")
            << feed(" 2.0 ", "http://example.org/get")
            << QStringList { "found 2.0 http://example.org/get" } << false;
        QTest::newRow("same") << feed("1.9.3") << notFound << false;
        QTest::newRow("same, more components") << feed("1.9.3.0") << notFound << false;
        QTest::newRow("older") << feed("1.9.2") << notFound << false;
        QTest::newRow("older major") << feed("0.99") << notFound << false;
        // From here on the server answers with success but the content is unusable. Such a feed
        // counts as "not found" with one warning, and not as an error, which is kept for fetches
        // that fail.
        QTest::newRow("not JSON") << QByteArray("<html>Moved</html>") << notFound << true;
        QTest::newRow("an array") << QByteArray("[{\"version\": \"9.0\"}]") << notFound << true;
        QTest::newRow("empty") << QByteArray() << notFound << true;
        QTest::newRow("version a number")
            << QByteArray("{\"version\": 9, \"downloadURL\": \"https://example.org/\"}") << notFound
            << true;
        QTest::newRow("version with a suffix") << feed("9.0-beta") << notFound << true;
        QTest::newRow("no download address")
            << QByteArray("{\"version\": \"9.0\"}") << notFound << true;
        QTest::newRow("script address") << feed("9.0", "javascript:alert(1)") << notFound << true;
        QTest::newRow("file address") << feed("9.0", "file:///etc/passwd") << notFound << true;
        QTest::newRow("relative address") << feed("9.0", "/download") << notFound << true;
        // The feed in front is valid, and trailing spaces are allowed in JSON. Only the total
        // size, the limit plus the length of the feed, can be the reason for refusing it.
        QTest::newRow("larger than a feed can be")
            << feed("9.0") + QByteArray(FeedUpdater::maximumFeedSize, ' ') << notFound << true;
    }

    void feedOutcomes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, events);
        QFETCH(bool, warns);
        m_body = body;
        // Capturing starts before the updater exists, so no warning of the check is lost.
        LogCapture log;
        auto updater = makeUpdater(url());
        runScheduledCheck(*updater);
        QCOMPARE(m_delegate.events, events);
        QCOMPARE(m_requests, 1);
        QCOMPARE(updaterWarnings(log).size(), warns ? 1 : 0);
        if (warns)
            QVERIFY2(updaterWarnings(log).first().startsWith("Malformed update feed"),
                qPrintable(updaterWarnings(log).first()));
        // A scheduled check shows nothing: the application presents updates.
        QCOMPARE(m_presented, QStringList());
    }

    void failedFetchesReportNoOutcome_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("server error") << false;
        QTest::newRow("unreachable") << true;
    }

    void failedFetchesReportNoOutcome()
    {
        QFETCH(bool, unreachable);
        QUrl feedURL = url();
        if (unreachable) {
            // Listening for a moment finds a port that is free. The server is destroyed at the end
            // of this block, so the later connection finds nobody there.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            feedURL.setPort(closed.serverPort());
        } else {
            m_status = QHttpServerResponse::StatusCode::NotFound;
            // The body offers a newer version on purpose: if the updater ignored the 404 status,
            // it would report a find.
            m_body = feed("9.0");
        }
        LogCapture log;
        auto updater = makeUpdater(feedURL);
        runScheduledCheck(*updater);
        QCOMPARE(m_delegate.events, QStringList { "error" });
        QCOMPARE(updaterWarnings(log).size(), 1);
        QVERIFY(updaterWarnings(log).first().startsWith("Update check failed"));
        QCOMPARE(m_presented, QStringList());

        // The user's check says so in the dialog.
        runUserCheck(*updater);
        QCOMPARE(m_presented, QStringList { "failed" });
    }

    void withoutFeedNothingIsFound_data()
    {
        QTest::addColumn<QUrl>("feedURL");
        QTest::newRow("none") << QUrl();
        QTest::newRow("not a web address") << QUrl("file:///tmp/feed.json");
    }

    void withoutFeedNothingIsFound()
    {
        QFETCH(QUrl, feedURL);
        auto updater = makeUpdater(feedURL);
        runScheduledCheck(*updater);
        runUserCheck(*updater);
        // Both checks tell the delegate, but only the user's check presents its outcome. An
        // address that is not a web address is treated just like no address.
        QCOMPARE(m_delegate.events, QStringList({ "not found", "not found" }));
        QCOMPARE(m_presented, QStringList { "up to date" });
    }

    void checksAtStartAndDaily()
    {
        m_body = feed("1.0");
        auto updater = makeUpdater(url());
        updater->setAutomaticallyChecksForUpdates(true);
        // Nothing to wait for: a check wrongly started would be sent by now.
        QTest::qWait(50);
        QCOMPARE(m_requests, 0); // nothing before the updater starts
        // The helper sets the automatic checks to true again, which is already their state;
        // starting the updater is what now lets the check go out.
        runScheduledCheck(*updater);
        QCOMPARE(m_requests, 1);
        // The daily timer is found as the updater's only QTimer child, so giving the updater
        // another child timer would break this test. The interval is 86,400,000 ms, which fits an
        // int.
        const QList<QTimer *> timers = updater->findChildren<QTimer *>();
        QCOMPARE(timers.size(), 1);
        QVERIFY(timers.first()->isActive());
        QCOMPARE(timers.first()->interval(), 24 * 60 * 60 * 1000);

        // Switched off: no daily check.
        updater->setAutomaticallyChecksForUpdates(false);
        QVERIFY(!timers.first()->isActive());
        QVERIFY(!updater->automaticallyChecksForUpdates());
    }

    void userCheckShowsItsOutcome()
    {
        m_body = feed("1.10.0");
        auto updater = makeUpdater(url());
        runUserCheck(*updater);
        QCOMPARE(m_presented, QStringList { "found 1.10.0" });
        QCOMPARE(m_delegate.events.size(), 1);

        m_body = feed("1.9.3");
        // The same updater must fetch again: the second answer comes from the new body and not
        // from a remembered result.
        runUserCheck(*updater);
        QCOMPARE(m_presented, QStringList({ "found 1.10.0", "up to date" }));
        QCOMPARE(m_delegate.events.last(), QStringLiteral("not found"));
    }

    void userCheckJoinsTheCheckUnderWay()
    {
        m_body = feed("1.10.0");
        auto updater = makeUpdater(url());
        QSignalSpy finished(updater.get(), &FeedUpdater::checkFinished);
        updater->startUpdater();
        updater->setAutomaticallyChecksForUpdates(true);
        // The check at start goes out on the next turn of the event loop.
        for (int turn = 0; turn < 10 && !updater->isChecking(); ++turn)
            QCoreApplication::processEvents();
        QVERIFY(updater->isChecking());
        // The user's request arrives while the scheduled one is in flight. It must not send
        // another request, but it must make the outcome visible, since with this delegate a
        // scheduled find alone presents nothing.
        updater->checkForUpdates();
        QVERIFY(finished.wait(10000));
        // Nothing to wait for: a second request would have arrived by now.
        QTest::qWait(100);
        QCOMPARE(m_requests, 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_presented, QStringList { "found 1.10.0" });
    }

    void scheduledFindShownOnlyWhenTheApplicationDoesNot()
    {
        m_body = feed("1.10.0");
        // The delegate now leaves the showing to the updater, so even a scheduled find reaches the
        // presenter.
        m_delegate.letUpdaterShow = true;
        auto updater = makeUpdater(url());
        runScheduledCheck(*updater);
        QCOMPARE(m_presented, QStringList { "found 1.10.0" });

        // A delegate that asks for gentle reminders but cannot show them:
        // the updater shows the find.
        m_presented.clear();
        m_delegate.letUpdaterShow = false;
        m_delegate.gentle = false;
        auto another = makeUpdater(url());
        runScheduledCheck(*another);
        QCOMPARE(m_presented, QStringList { "found 1.10.0" });
    }

    void dialogOpensTheDownloadPage()
    {
        UrlSink sink;
        // The handlers for the refused schemes are there so that an address wrongly opened would
        // land in the sink and be counted, and not start a program.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("javascript"), &sink, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");

        m_body = feed("1.10.0", "https://example.org/velmora/download?from=app");
        // Built without makeUpdater(), so no presenter is set and the updater shows its own
        // dialog.
        FeedUpdater updater(url(), runningVersion, &m_network);
        QSignalSpy finished(&updater, &FeedUpdater::checkFinished);
        updater.checkForUpdates();
        QVERIFY(finished.wait(10000));

        QMessageBox *dialog = nullptr;
        // The dialog is not handed out by the updater, so it is looked up by object name among the
        // top-level widgets. Hidden ones are passed over.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("velmora.update.dialog")
                && widget->isVisible())
                dialog = qobject_cast<QMessageBox *>(widget);
        }
        QVERIFY(dialog);
        // The version text comes from the feed; as plain text it cannot bring markup or links into
        // the dialog.
        QCOMPARE(dialog->textFormat(), Qt::PlainText);
        QVERIFY2(dialog->text().contains("1.10.0") && dialog->text().contains(runningVersion),
            qPrintable(dialog->text()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Software Update"));
        auto *download
            = dialog->findChild<QAbstractButton *>(QStringLiteral("velmora.update.download"));
        QVERIFY(download);
        QCOMPARE(download->text(), QStringLiteral("Download Update"));
        QPointer<QMessageBox> guard(dialog);
        download->click();
        QCOMPARE(
            sink.opened, QList<QUrl> { QUrl("https://example.org/velmora/download?from=app") });
        // The dialog is deleted after the click, possibly only when control returns to the event
        // loop, hence the retrying check.
        QTRY_VERIFY(!guard);

        // Only web addresses are handed to the browser.
        QVERIFY(!FeedUpdater::openDownloadPage(QUrl("javascript:alert(1)")));
        QVERIFY(!FeedUpdater::openDownloadPage(QUrl("file:///etc/passwd")));
        QVERIFY(!FeedUpdater::openDownloadPage(QUrl()));
        // Still the one address from the click: the three refused calls opened nothing.
        QCOMPARE(sink.opened.size(), 1);

        // The handlers are registered for the whole process and point to a local object, so they
        // are removed before it goes away.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("javascript"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
};

// The dialog is a widget, so this test needs a full QApplication.
QTEST_MAIN(TestFeedUpdater)
#include "tst_feedupdater.moc"
