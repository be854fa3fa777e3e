// The sidebars' counts kept one entry at a time, without a store: per type,
// per application (also two records of one identifier), bookmarked, and
// what clearing a filter would delete; the applications listed in name
// order and let go once no entry counts them.
#include "HistoryCounts.h"
#include "SourceAppInfoEntity.h"

#include <QTest>
#include <memory>

using ItemType = ClipboardItemEntity::ItemType;

class HistoryCountsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsFollowEntriesInAndOut()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto beta = std::make_unique<SourceAppInfoEntity>(
            QStringLiteral("org.b"), QStringLiteral("Bêta"), std::nullopt, now);
        auto alpha = std::make_unique<SourceAppInfoEntity>(
            QStringLiteral("org.a"), QStringLiteral("Alpha"), std::nullopt, now);
        // A second record of the same application (written by another run).
        auto alphaAgain = std::make_unique<SourceAppInfoEntity>(
            QStringLiteral("org.a"), std::nullopt, std::nullopt, now);
        HistoryCounts counts;
        const int b = counts.appSlot(beta.get());
        const int a = counts.appSlot(alpha.get());
        const int a2 = counts.appSlot(alphaAgain.get());
        QCOMPARE(counts.appSlot(beta.get()), b);
        QCOMPARE(counts.foldedName(b), QStringLiteral("beta"));

        counts.count(ItemType::text, false, a, +1);
        counts.count(ItemType::text, true, a2, +1);
        counts.count(ItemType::image, false, b, +1);
        counts.count(ItemType::link, true, -1, +1);
        counts.count(ItemType::link, false, -1, +1);

        QCOMPARE(counts.bookmarkedCount(), 2);
        QCOMPARE(counts.itemCount(ItemType::text), 2);
        QCOMPARE(counts.itemCount(ItemType::file), 0);
        QCOMPARE(counts.filterItemCount(ClipboardFilter::allItems(), 5), 5);
        QCOMPARE(counts.filterItemCount(ClipboardFilter::bookmarked(), 5), 2);
        QCOMPARE(counts.filterItemCount(ClipboardFilter::app(QStringLiteral("org.a")), 5), 2);
        QCOMPARE(counts.clearableCount(ClipboardFilter::app(QStringLiteral("org.a"))), 1);
        QCOMPARE(counts.clearableCount(ClipboardFilter::type(ItemType::link)), 1);
        QCOMPARE(counts.clearableCount(ClipboardFilter::allItems()), 0);
        QCOMPARE(counts.clearableCount(ClipboardFilter::bookmarked()), 0);
        // No name first, then by name; the same name by identifier.
        QCOMPARE(counts.filterableApps(),
            (QList<SourceAppInfoEntity *> { alphaAgain.get(), alpha.get(), beta.get() }));

        // The last entry of an application takes it out of the list and
        // frees its slot for the next.
        counts.count(ItemType::image, false, b, -1);
        counts.releaseAppIfUnused(b);
        counts.releaseAppIfUnused(a); // still counted: stays
        QCOMPARE(counts.findApp(beta.get()), -1);
        QCOMPARE(counts.findApp(alpha.get()), a);
        QCOMPARE(counts.appCount(), 2);
        QCOMPARE(counts.filterableApps(),
            (QList<SourceAppInfoEntity *> { alphaAgain.get(), alpha.get() }));
        QCOMPARE(counts.appSlot(beta.get()), b);

        // A renamed application is found under its new name.
        alpha->setAppName(QStringLiteral("Zulu"));
        counts.refreshApp(a);
        QCOMPARE(counts.foldedName(a), QStringLiteral("zulu"));
        QCOMPARE(counts.filterableApps(),
            (QList<SourceAppInfoEntity *> { alphaAgain.get(), alpha.get() }));
    }
};

QTEST_GUILESS_MAIN(HistoryCountsTest)
#include "tst_historycounts.moc"
