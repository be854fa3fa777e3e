#include "QmlModules.h"
#include "SymbolImageProvider.h"
#include "TestSandbox.h"
#include "Theme.h"

#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

// The shared controls' behaviour that only shows in QML: the search
// field's clear button and Ctrl+F, the alert's keys, the load-more
// shortcut and the navigation standing aside for text fields and popups.
class ControlsSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        installApplicationLook();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        VELMORA_LINK_QML_MODULE(Velmora_Core);
        VELMORA_LINK_QML_MODULE(Velmora_Browser);
        addVelmoraQmlImportPath(engine);
        installImageProviders(engine);
    }
    void cleanupTestCase() { m_sandbox.reset(); }

private:
    std::unique_ptr<TestSandbox> m_sandbox;
};

#undef QUICK_TEST_SOURCE_DIR
#define QUICK_TEST_SOURCE_DIR VELMORA_SOURCE_DIR "/tests/browser/qml_controls"
QUICK_TEST_MAIN_WITH_SETUP(tst_controls_qml, ControlsSetup)

#include "tst_controls_qml.moc"
