#include "AppSetting.h"
#include "QmlModules.h"
#include "StoredImageProvider.h"
#include "SymbolImageProvider.h"
#include "TestSandbox.h"
#include "Theme.h"

#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

VELMORA_LINK_QML_MODULE(Velmora_Core);
VELMORA_LINK_QML_MODULE(Velmora_Browser);
VELMORA_LINK_QML_MODULE(Velmora_Items);

// The action panels, frames and entry views in QML: button order, the focus
// outline, the panel on hover or keyboard selection, the copy confirmation
// only after a copy that succeeded, entry texts as plain text.
class ActionPanelSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        installApplicationLook();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        addVelmoraQmlImportPath(engine);
        installImageProviders(engine);
        installItemImageProviders(engine, StoredImageSources {});
    }
    void cleanupTestCase()
    {
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

private:
    std::unique_ptr<TestSandbox> m_sandbox;
};

#undef QUICK_TEST_SOURCE_DIR
#define QUICK_TEST_SOURCE_DIR VELMORA_SOURCE_DIR "/tests/items/qml_actionpanel"
QUICK_TEST_MAIN_WITH_SETUP(tst_actionpanel_qml, ActionPanelSetup)

#include "tst_actionpanel_qml.moc"
