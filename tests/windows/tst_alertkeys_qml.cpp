/*
 * Runs the QML tests in qml_alertkeys against a view model built over the browser fixture's store
 * and clipboard. Qt Quick Test calls the setup object's slots by name: first the application's
 * look is installed, then the engine gets its import path, image providers and a helper, and the
 * helper goes once the tests have finished. QML reaches the fixture through the context properties
 * testHelper and testViewModel.
 */
#include "../browser/ClipboardBrowserFixture.h"

#include "ClipboardHistoryIndex.h"
#include "QmlModules.h"
#include "StoredImageProvider.h"
#include "SymbolImageProvider.h"
#include "Theme.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

VELMORA_LINK_QML_MODULE(Velmora_Core);
VELMORA_LINK_QML_MODULE(Velmora_Browser);
VELMORA_LINK_QML_MODULE(Velmora_Items);
VELMORA_LINK_QML_MODULE(Velmora_Windows);

// What the QML tests reach of the store and the clipboard.
class AlertKeysHelper : public QObject, public ClipboardBrowserFixture
{
    Q_OBJECT

public:
    AlertKeysHelper()
    {
        setUpBrowser();
        m_vm = makeViewModel();
    }
    ~AlertKeysHelper() override
    {
        // Members are destroyed only after this body has run, so without the explicit reset the
        // view model would outlive the fixture it was made from.
        m_vm.reset();
        tearDownBrowser();
    }

    ClipboardViewModel *viewModel() const { return m_vm.get(); }

    Q_INVOKABLE int pasteboardWrites() const { return int(m_pasteboard.writes().size()); }
    Q_INVOKABLE void addText(const QString &text)
    {
        addItem(ClipboardItemEntity::ItemType::text, text);
    }
    Q_INVOKABLE int storedCount()
    {
        return int(ClipboardHistoryIndex::forContext(context()).items().size());
    }
    Q_INVOKABLE void reset()
    {
        for (ClipboardItemEntity *item : ClipboardHistoryIndex::forContext(context()).items())
            context().remove(item);
        (void)context().save();
        // The view model lives on through a reset, so its selection would otherwise still name a
        // removed entry.
        m_vm->setSelectedItemId(std::nullopt);
    }

private:
    std::unique_ptr<ClipboardViewModel> m_vm;
};

class AlertKeysSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() { installApplicationLook(); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        addVelmoraQmlImportPath(engine);
        installImageProviders(engine);
        installItemImageProviders(engine);
        m_helper = std::make_unique<AlertKeysHelper>();
        // A context property does not take ownership: m_helper keeps the helper, and with it the
        // view model.
        engine->rootContext()->setContextProperty(QStringLiteral("testHelper"), m_helper.get());
        engine->rootContext()->setContextProperty(
            QStringLiteral("testViewModel"), m_helper->viewModel());
    }
    void cleanupTestCase() { m_helper.reset(); }

private:
    std::unique_ptr<AlertKeysHelper> m_helper;
};

#undef QUICK_TEST_SOURCE_DIR
#define QUICK_TEST_SOURCE_DIR VELMORA_SOURCE_DIR "/tests/windows/qml_alertkeys"
QUICK_TEST_MAIN_WITH_SETUP(tst_alertkeys_qml, AlertKeysSetup)

#include "tst_alertkeys_qml.moc"
