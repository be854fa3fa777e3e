/*
 * Checks that a hosted item tree is replaced when the language setting changes, first with a tree
 * from a QML fixture, then with one made by a C++ callback. A choice goes from AppSetting to the
 * host, which builds a new content item whose properties are read back here. The shared setting,
 * the default QLocale and the preferred languages belong to the whole process, so init() and
 * cleanup() set and restore them around each test.
 */
#include "AppLocaleHost.h"
#include "AppSetting.h"
#include "Localization.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

// A hosted tree follows the language choice without a restart.
class TestAppLocaleHost : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    QLocale m_savedLocale;

    static QString labelText(QQuickItem *content)
    {
        auto *label = content ? content->findChild<QQuickItem *>("label") : nullptr;
        return label ? label->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first QQuickWindow is constructed, as Qt Quick fixes its graphics
        // API then. Software rendering needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        setTranslationsDirectoryForTesting(QStringLiteral(VELMORA_FIXTURE_TRANSLATIONS_DIR));
    }

    void init()
    {
        // A rebuild in another language also changes the default locale of the process, so the one
        // in force is kept for cleanup().
        m_savedLocale = QLocale();
        m_sandbox = std::make_unique<TestSandbox>();
        // Pins what the System choice resolves to, so the first build gives "System (en)" and
        // en_US whatever language the machine uses.
        UserDefaults::setGlobalPreferredLanguagesForTesting(QStringList { "en-US" });
    }

    void cleanup()
    {
        AppSetting::resetSharedForTesting();
        UserDefaults::setGlobalPreferredLanguagesForTesting(std::nullopt);
        m_sandbox.reset();
        QLocale::setDefault(m_savedLocale);
    }

    void languageChangeRebuildsTheTreeInTheNewLanguage()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine,
            QUrl::fromLocalFile(VELMORA_SOURCE_DIR "/tests/app/fixtures/LocaleHostView.qml"));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *host = qobject_cast<AppLocaleHost *>(root.get());
        QVERIFY(host);
        QQuickWindow window;
        host->setParentItem(window.contentItem());

        // A QPointer becomes null once its item is destroyed, which lets the end of the test tell
        // a deleted tree from one that was only detached.
        QPointer<QQuickItem> first = host->contentItem();
        QVERIFY(first);
        QCOMPARE(labelText(first), QString("System (en)"));
        QCOMPARE(first->property("localeName").toString(), QString("en"));
        QCOMPARE(first->property("defaultLocaleName").toString(), QString("en_US"));
        QCOMPARE(first->property("uiLanguage").toString(), QString("en"));
        // Marks this instance: the old tree still answers 5 from choose(), while the rebuilt one
        // starts at 0.
        first->setProperty("clicks", 5);

        QSignalSpy rebuilt(host, &AppLocaleHost::contentItemChanged);
        // From inside the tree, as the language picker would: the old tree
        // must outlive the call that replaces it.
        QVariant clicks;
        // The item lives in this thread, so choose() runs directly and the rebuild is done by the
        // time the call returns.
        QVERIFY(QMetaObject::invokeMethod(
            first, "choose", Q_RETURN_ARG(QVariant, clicks), Q_ARG(QVariant, QString("german"))));
        QCOMPARE(clicks.toInt(), 5);
        QCOMPARE(AppSetting::shared().languagePreference(), AppLanguagePreference::German);

        QCOMPARE(rebuilt.count(), 1);
        QQuickItem *second = host->contentItem();
        QVERIFY(second && second != first);
        QCOMPARE(labelText(second), QString("System (de)"));
        QCOMPARE(second->property("lookedUp").toString(), QString("System (de)"));
        QCOMPARE(second->property("localeName").toString(), QString("de"));
        QCOMPARE(second->property("hostLocale").toString(), QString("de_DE"));
        // Formatting inside the tree follows the choice too.
        QCOMPARE(second->property("defaultLocaleName").toString(), QString("de_DE"));
        QCOMPARE(second->property("uiLanguage").toString(), QString("de"));
        QCOMPARE(second->property("formattedNumber").toString(), QString("1.234,5"));
        QCOMPARE(QLocale().language(), QLocale::German);
        QCOMPARE(second->property("settingLanguage").toString(), QString("german"));
        QCOMPARE(second->property("clicks").toInt(), 0);
        QCOMPARE(second->parentItem(), host);
        QCOMPARE(host->locale().language(), QLocale::German);

        // No event loop runs in this test, so the deferred deletion of the old tree has to be
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);

        // Choosing the language already set rebuilds nothing.
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::German);
        QCOMPARE(rebuilt.count(), 1);
    }

    void contentBuilderIsCalledAgainOnChange()
    {
        AppLocaleHost host;
        int builds = 0;
        host.setContentBuilder([&builds] {
            ++builds;
            auto *item = new QQuickItem;
            item->setImplicitWidth(728);
            item->setImplicitHeight(600);
            return item;
        });
        // Setting the builder calls it at once; the change from System to Japanese makes the
        // second call.
        QCOMPARE(builds, 1);
        QCOMPARE(host.width(), 728.0); // takes its content's size
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::Japanese);
        QCOMPARE(builds, 2);
        QCOMPARE(host.contentItem()->size(), QSizeF(728, 600));
    }
};

QTEST_MAIN(TestAppLocaleHost)
#include "tst_applocalehost.moc"
