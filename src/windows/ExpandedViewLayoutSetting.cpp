/*
 * Caches one boolean of the defaults and signals when it changes. A write made here or elsewhere
 * normally arrives through reload(), which compares before it emits, so bindings hear one signal
 * per change. C++ and QML share the object behind shared().
 */
#include "ExpandedViewLayoutSetting.h"

#include "UserDefaults.h"

#include <QJSEngine>
#include <memory>

void qml_register_types_Velmora_Windows();

namespace {
std::unique_ptr<ExpandedViewLayoutSetting> &sharedInstance()
{
    static std::unique_ptr<ExpandedViewLayoutSetting> instance;
    return instance;
}
} // namespace

ExpandedViewLayoutSetting::ExpandedViewLayoutSetting(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&defaults)
{
    reload();
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString &changed) {
        if (changed == key)
            reload();
    });
}

ExpandedViewLayoutSetting &ExpandedViewLayoutSetting::shared()
{
    // The volatile read of the address keeps the reference to the registration function, so the
    // linker can't drop the QML types.
    [[maybe_unused]] volatile auto keepQmlTypes = &qml_register_types_Velmora_Windows;
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<ExpandedViewLayoutSetting>(UserDefaults::standard());
    return *instance;
}

void ExpandedViewLayoutSetting::resetSharedForTesting()
{
    sharedInstance().reset();
}

ExpandedViewLayoutSetting *ExpandedViewLayoutSetting::create(QQmlEngine *, QJSEngine *)
{
    ExpandedViewLayoutSetting *setting = &shared();
    // The static pointer owns the object; without this the QML engine could delete it.
    QJSEngine::setObjectOwnership(setting, QJSEngine::CppOwnership);
    return setting;
}

void ExpandedViewLayoutSetting::setGridLayout(bool grid)
{
    if (m_defaults)
        m_defaults->setBool(key, grid); // notifies through reload()
    // Usually already done by reload(); this serves when the defaults are gone.
    if (m_isGridLayout != grid) {
        m_isGridLayout = grid;
        Q_EMIT isGridLayoutChanged();
    }
}

void ExpandedViewLayoutSetting::reload()
{
    const bool grid = m_defaults ? m_defaults->boolean(key).value_or(false) : false;
    if (grid == m_isGridLayout)
        return;
    m_isGridLayout = grid;
    Q_EMIT isGridLayoutChanged();
}
