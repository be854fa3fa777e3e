#include "CompactViewCoordinator.h"

#include <QtTest>

// Where the compact panel opens, in screen coordinates with y downwards.
class TestCompactPanelPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void origin_data()
    {
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("expected");

        const QSize panel(728, 600);
        const QRect screen(0, 0, 1920, 1080);
        // Top panel: right edges aligned, 4 below the tray icon.
        QTest::newRow("under the icon")
            << panel << QRect(1500, 0, 24, 24) << screen << QPoint(1524 - 728, 28);
        // Icon at the far right: the panel stays 8 inside the right edge.
        QTest::newRow("far right")
            << panel << QRect(1900, 0, 20, 24) << screen << QPoint(1920 - 8 - 728, 28);
        // Icon at the far left: the panel's left edge is 8 inside the screen.
        QTest::newRow("far left") << panel << QRect(4, 0, 24, 24) << screen << QPoint(8, 28);
        // Bottom panel: no room below, so the panel opens above the icon.
        QTest::newRow("bottom tray")
            << panel << QRect(1500, 1056, 24, 24) << QRect(0, 0, 1920, 1056)
            << QPoint(1524 - 728, 1056 - 4 - 600);
        // Left and right margins cannot both hold: the right one wins.
        QTest::newRow("narrow screen") << panel << QRect(300, 0, 24, 24) << QRect(0, 0, 700, 1000)
                                       << QPoint(700 - 8 - 728, 28);
        // A second screen to the right of the first, with a panel at its top.
        QTest::newRow("second screen") << panel << QRect(3700, 30, 24, 24)
                                       << QRect(1920, 30, 1920, 1050) << QPoint(3724 - 728, 58);
    }

    void origin()
    {
        QFETCH(QSize, panel);
        QFETCH(QRect, anchor);
        QFETCH(QRect, screen);
        QFETCH(QPoint, expected);
        QCOMPARE(compactPanelOrigin(panel, anchor, screen), expected);
    }

    void topRightWithoutAnchor()
    {
        QCOMPARE(compactPanelTopRightOrigin(QSize(728, 600), QRect(1920, 30, 1920, 1050)),
            QPoint(1920 + 1920 - 728 - 8, 34));
    }
};

QTEST_MAIN(TestCompactPanelPlacement)
#include "tst_compactpanelplacement.moc"
