/*
 * Shows a KeyableWindow that was asked not to accept focus and checks that it takes the keyboard
 * anyway. A KeyCatcher item inside the window collects the typed text, which proves that keys
 * arrive and not just that the flag is gone.
 */
#include "KeyableWindow.h"

#include <QQuickItem>
#include <QtTest>

namespace {
class KeyCatcher : public QQuickItem
{
public:
    using QQuickItem::QQuickItem;
    QString typed;

protected:
    void keyPressEvent(QKeyEvent *event) override { typed += event->text(); }
};
} // namespace

class TestKeyableWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The graphics API has to be chosen before the first Quick window is created; software
    // rendering needs no GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void framelessWindowTakesKeyboardFocus()
    {
        const QRect rect(40, 50, 300, 200);
        KeyableWindow window(
            rect, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus);
        QVERIFY(!window.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(window.flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window.geometry(), rect);

        // Key events go to the window's focus item, so the catcher asks for focus.
        auto *catcher = new KeyCatcher(window.contentItem());
        catcher->setFocus(true);
        // A flag set after construction is dropped again when shown.
        window.setFlag(Qt::WindowDoesNotAcceptFocus, true);
        window.show();
        QVERIFY(!window.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, 'a');
        QTest::keyClick(&window, 'b');
        QCOMPARE(catcher->typed, QString("ab"));
    }
};

QTEST_MAIN(TestKeyableWindow)
#include "tst_keyablewindow.moc"
