/*
 * Exercises SourceAppDetector::detect() against a fake frontmost application and a fake desktop
 * entry index: which name and icon it reports, when a placeholder stands in, and which icons its
 * cache keeps. The detector is reached through static calls, so its state would carry over from
 * test to test; init() therefore resets it and hands it both fakes before each test function and
 * data row. Tests then judge by decoded pixels, by the index's count of icon requests, or by the
 * list of cached identifiers, which runs from least to most recently used.
 */
#include "FakeDesktopEntryIndex.h"
#include "FakeFrontmostApplication.h"
#include "SourceAppDetector.h"

#include <QImage>
#include <QtTest>

class TestSourceAppDetector : public QObject
{
    Q_OBJECT

private:
    // The detector is given the addresses of both fakes, so they are members that outlive every
    // detect() call.
    FakeFrontmostApplication m_frontmost;
    FakeDesktopEntryIndex m_index;

    // Absent or undecodable data gives a null image, so a later size comparison fails cleanly
    // instead of reading an empty optional.
    static QImage decode(const std::optional<QByteArray> &png)
    {
        return png ? QImage::fromData(*png, "PNG") : QImage();
    }

    static QString appId(int n) { return QStringLiteral("org.example.App%1").arg(n); }

    // A failed QVERIFY here returns from this helper only; the calling test runs on, though it is
    // marked failed.
    void detectFrom(const QString &id)
    {
        m_frontmost.setApp(id, id);
        QVERIFY(SourceAppDetector::detect());
    }

private Q_SLOTS:
    void init()
    {
        m_frontmost.current.reset();
        // Assigned in place: added applications and request counts are dropped, while the address
        // stays the same.
        m_index = FakeDesktopEntryIndex();
        SourceAppDetector::resetForTesting();
        SourceAppDetector::setWorkspaceForTesting(&m_frontmost, &m_index);
    }

    void cleanup() { SourceAppDetector::resetForTesting(); }

    void noFrontmostApplication() { QVERIFY(!SourceAppDetector::detect()); }

    void namesAndIcons_data()
    {
        QTest::addColumn<std::optional<QString>>("bundleId");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<QString>>("expectedName");
        QTest::addColumn<bool>("hasIcon");
        using S = std::optional<QString>;
        // An empty optional means "unknown", which differs from a known but blank string.
        const S none;
        QTest::newRow("everything") << S("org.example.Known") << S("Known")
                                    << S("/a/org.example.Known.desktop") << S("Known") << true;
        QTest::newRow("no name: file name, extension kept")
            << S("org.example.Known") << none << S("/a/org.example.Known.desktop")
            << S("org.example.Known.desktop") << true;
        QTest::newRow("no identifier: no icon")
            << none << S("Loose Window") << S("/usr/bin/loose") << S("Loose Window") << false;
        QTest::newRow("no identifier, no name")
            << none << none << S("/usr/bin/loose") << S("loose") << false;
        // Even here detect() must return a value, only with its fields empty.
        QTest::newRow("nothing known") << none << none << none << none << false;
    }

    void namesAndIcons()
    {
        QFETCH(std::optional<QString>, bundleId);
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<QString>, expectedName);
        QFETCH(bool, hasIcon);
        // Known is indexed for every row, so a missing icon comes from the missing identifier, not
        // from an empty index.
        m_index.add("org.example.Known", QString("Known"), Qt::red);
        m_frontmost.setApp(bundleId, name, path);

        const std::optional<DetectedAppInfo> info = SourceAppDetector::detect();
        QVERIFY(info);
        QCOMPARE(info->bundleIdentifier, bundleId);
        QCOMPARE(info->appName, expectedName);
        QCOMPARE(info->iconData.has_value(), hasIcon);
        if (hasIcon) {
            const QImage icon = decode(info->iconData);
            QCOMPARE(icon.size(), QSize(32, 32));
            QCOMPARE(icon.pixelColor(16, 16), QColor(Qt::red));
        } else {
            // Without an identifier the index must not even be asked.
            QCOMPARE(m_index.totalIconRequests(), 0);
        }
    }

    void unlocatedApplicationGetsUncachedPlaceholder()
    {
        const QImage placeholder = SourceAppDetector::placeholderIcon();
        QCOMPARE(placeholder.size(), QSize(32, 32));
        int drawn = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x)
                drawn += placeholder.pixelColor(x, y).alpha() > 0;
        }
        QVERIFY(drawn > 40); // the dashed outline
        QCOMPARE(placeholder.pixelColor(16, 16).alpha(), 0); // around an empty middle

        m_frontmost.setApp(QString("org.example.NotInstalled"), QString("Ghost"));
        const QImage first = decode(SourceAppDetector::detect()->iconData);
        // QImage treats images of different pixel formats as unequal, and PNG decoding picks its
        // own, so both are converted first.
        QCOMPARE(first.convertToFormat(QImage::Format_ARGB32),
            placeholder.convertToFormat(QImage::Format_ARGB32));
        // A cached placeholder would hide an application installed later.
        QVERIFY(SourceAppDetector::cachedBundleIdsForTesting().isEmpty());

        // Installed since: the next copy finds it.
        m_index.add("org.example.NotInstalled", QString("Ghost"), Qt::blue);
        QCOMPARE(
            decode(SourceAppDetector::detect()->iconData).pixelColor(16, 16), QColor(Qt::blue));
        QCOMPARE(SourceAppDetector::cachedBundleIdsForTesting(),
            QStringList { "org.example.NotInstalled" });
    }

    // Unlike an application that was not found, one found without an icon is cached: the second
    // detect() leaves the request count at 1.
    void locatedApplicationWithoutIconIsCached()
    {
        m_index.add("org.example.Bare");
        m_index.setNoIcon("org.example.Bare");
        detectFrom("org.example.Bare");
        m_frontmost.setApp(QString("org.example.Bare"));
        QCOMPARE(decode(SourceAppDetector::detect()->iconData).size(), QSize(32, 32));
        QCOMPARE(m_index.iconRequests("org.example.Bare"), 1);
    }

    void cachedIconIsNotLookedUpAgain()
    {
        m_index.add(appId(0), QString("App"), Qt::green);
        detectFrom(appId(0));
        m_index.add(appId(0), QString("App"), Qt::yellow); // changed on disk meanwhile
        m_frontmost.setApp(appId(0));
        QCOMPARE(
            decode(SourceAppDetector::detect()->iconData).pixelColor(16, 16), QColor(Qt::green));
        QCOMPARE(m_index.iconRequests(appId(0)), 1);
    }

    void twentyFirstApplicationEvictsTheFirst()
    {
        // Runs 0 to 20, which is 21 applications for 20 places, so App0 drops out and App1 to
        // App20 remain.
        for (int i = 0; i <= 20; ++i) {
            m_index.add(appId(i));
            detectFrom(appId(i));
        }
        QStringList expected;
        for (int i = 1; i <= 20; ++i)
            expected << appId(i);
        QCOMPARE(SourceAppDetector::cachedBundleIdsForTesting(), expected);

        detectFrom(appId(0)); // evicted: loaded and drawn again, evicting the next oldest
        QCOMPARE(m_index.iconRequests(appId(0)), 2);
        QCOMPARE(SourceAppDetector::cachedBundleIdsForTesting().size(), 20);
        // App1 to App20 were cached; App0's return pushed out App1, leaving App2 the oldest.
        QCOMPARE(SourceAppDetector::cachedBundleIdsForTesting().first(), appId(2));
        QCOMPARE(SourceAppDetector::cachedBundleIdsForTesting().last(), appId(0));
    }

    void hitRefreshesRecency()
    {
        // Fills all 20 places without evicting anything.
        for (int i = 0; i < 20; ++i) {
            m_index.add(appId(i));
            detectFrom(appId(i));
        }
        detectFrom(appId(0)); // the oldest becomes the most recent
        QCOMPARE(m_index.iconRequests(appId(0)), 1);
        m_index.add(appId(20));
        detectFrom(appId(20));

        const QStringList cached = SourceAppDetector::cachedBundleIdsForTesting();
        QVERIFY(cached.contains(appId(0)));
        QVERIFY(!cached.contains(appId(1)));
        QCOMPARE(cached.first(), appId(2));
        // The order is now App2 to App19, which is 18 entries, then App0 and App20; evicting by
        // insertion order alone would have lost App0.
        QCOMPARE(cached.mid(18), QStringList({ appId(0), appId(20) }));
    }
};

QTEST_MAIN(TestSourceAppDetector)
#include "tst_sourceappdetector.moc"
