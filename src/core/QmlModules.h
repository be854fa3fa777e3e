#pragma once

#include <QQmlEngine>

// The QML modules of the subsystem libraries (Velmora.Core, Velmora.Browser,
// Velmora.Items, Velmora.Windows, Velmora.Settings) are static and carry no
// plugin: their files live in the resources under qrc:/qt/qml, and their
// types register when the module is first imported, provided the linker kept
// the registration code.

// Every engine that hosts Velmora views must look for modules in the
// resources; Qt 6.4 does not do that by default.
inline void addVelmoraQmlImportPath(QQmlEngine *engine)
{
    const QString path = QStringLiteral("qrc:/qt/qml");
    if (engine && !engine->importPathList().contains(path))
        engine->addImportPath(path);
}

// Keeps a module's registration linked into the program even when no C++ type
// of it is used directly. Use it at file scope or inside a function, but
// outside any namespace, in a source file that is linked for other reasons,
// with the module's URI spelled with underscores:
// VELMORA_LINK_QML_MODULE(Velmora_Windows);
#define VELMORA_LINK_QML_MODULE(uri)                                                               \
    void qml_register_types_##uri();                                                               \
    [[maybe_unused]] static void (*const volatile velmoraKeepQmlModule_##uri)()                    \
        = &qml_register_types_##uri
