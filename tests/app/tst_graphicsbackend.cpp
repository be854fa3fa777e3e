/*
 * Checks the choice of the drawing backend against a made-up device directory, so the result does
 * not depend on the graphics hardware of the machine. Each row sets the environment variable and
 * clears the earlier choice before asking, then compares both the returned answer and the backend
 * Qt Quick really has.
 */
#include "ViewHosting.h"

#include <QFile>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QtTest>

// The windows draw with Qt Quick's software renderer where OpenGL would run
// in a software driver, unless the user named a backend.
class TestGraphicsBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void softwareWithoutARenderNode_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QByteArray>("userBackend");
        QTest::addColumn<bool>("software");
        QTest::newRow("no graphics device") << QStringList() << QByteArray() << true;
        // A card alone is not enough; the deciding entry is the render node.
        QTest::newRow("a card without render node")
            << QStringList { "card0" } << QByteArray() << true;
        QTest::newRow("render node")
            << QStringList { "card0", "renderD128" } << QByteArray() << false;
        QTest::newRow("the user's choice stays") << QStringList() << QByteArray("opengl") << false;
    }

    void softwareWithoutARenderNode()
    {
        QFETCH(QStringList, devices);
        QFETCH(QByteArray, userBackend);
        QFETCH(bool, software);
        QTemporaryDir dri;
        QVERIFY(dri.isValid());
        for (const QString &device : devices) {
            // Empty ordinary files are enough to stand for the devices.
            QFile node(dri.filePath(device));
            QVERIFY(node.open(QIODevice::WriteOnly));
        }
        if (userBackend.isEmpty())
            qunsetenv("QT_QUICK_BACKEND");
        else
            qputenv("QT_QUICK_BACKEND", userBackend);
        // The backend is process-wide, so the choice left by the previous row is cleared first.
        QQuickWindow::setSceneGraphBackend(QString());

        QCOMPARE(ViewHosting::chooseGraphicsBackend(dri.path()), software);
        QCOMPARE(QQuickWindow::sceneGraphBackend() == QLatin1String("software"), software);
        qunsetenv("QT_QUICK_BACKEND");
    }
};

QTEST_MAIN(TestGraphicsBackend)
#include "tst_graphicsbackend.moc"
