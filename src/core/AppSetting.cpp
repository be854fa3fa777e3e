/*
 * Holds the application's preferences in memory and keeps the stored copies in step. The
 * constructor loads the fields once and later reads come from them. A setter updates its field
 * before it stores the value and emits the signal, so a listener that reads back sees the new
 * choice. The Boolean setters share assignBoolean(), while a language change goes through
 * applyLanguagePreference(), which also updates the system language list. C++ and QML reach the
 * same object through shared().
 */
#include "AppSetting.h"

#include "Localization.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <QJSEngine>
#include <memory>

// Generated with the QML module; referencing it keeps the module's type
// registration in every program that uses the settings.
void qml_register_types_Velmora_Core();

namespace {

// A function-local static exists from the first call on, whatever the order of static
// initialisation elsewhere. The reference lets shared() fill the pointer and
// resetSharedForTesting() empty it.
std::unique_ptr<AppSetting> &sharedInstance()
{
    static std::unique_ptr<AppSetting> instance;
    return instance;
}

// The loose Boolean reading preferences give any stored value: numbers are
// true unless zero, texts when they say yes/true or a non-zero number.
bool looseBoolean(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const long long number = text.toLongLong(&ok);
        // Text that is not wholly a decimal integer leaves ok false: "2" is true, while "0", "1.5"
        // and "on" are false.
        return ok && number != 0;
    }
    default:
        return false;
    }
}

} // namespace

AppSetting::AppSetting(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    m_launchAtLogin = m_defaults.boolean(launchAtLoginKey).value_or(false);
    m_showTextSubType = m_defaults.boolean(showTextSubTypeKey).value_or(true);
    m_hasCompletedOnboarding = loadInitialOnboardingState();
    // An unknown stored value stays in the preferences untouched.
    if (const auto raw = m_defaults.string(languagePreferenceKey))
        m_languagePreference
            = AppLanguagePreference::fromRawValue(*raw).value_or(AppLanguagePreference::System);
    // Done at every construction, so the language list agrees with the loaded choice even if it
    // was changed elsewhere. Nothing is posted or emitted here.
    writeAppleLanguages();
}

AppSetting &AppSetting::shared()
{
    // Storing the address in a volatile variable keeps the compiler from dropping the reference.
    // The function itself is not called here.
    [[maybe_unused]] volatile auto keepQmlTypes = &qml_register_types_Velmora_Core;
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<AppSetting>(UserDefaults::standard());
    return *instance;
}

void AppSetting::resetSharedForTesting()
{
    sharedInstance().reset();
}

AppSetting *AppSetting::create(QQmlEngine *, QJSEngine *)
{
    AppSetting *setting = &shared();
    // The unique_ptr in sharedInstance() owns the object, so the QML engine must not delete it as
    // well.
    QJSEngine::setObjectOwnership(setting, QJSEngine::CppOwnership);
    return setting;
}

bool AppSetting::loadInitialOnboardingState()
{
    if (m_defaults.contains(hasCompletedOnboardingKey))
        return looseBoolean(m_defaults.object(hasCompletedOnboardingKey));

    // Presence counts here, not the value: a stored launchAtLogin of false also shows a user who
    // changed a setting.
    const bool changedASetting = m_defaults.contains(launchAtLoginKey)
        || m_defaults.contains(languagePreferenceKey) || m_defaults.contains(showTextSubTypeKey);
    // Asked of the stored value, as the shortcut package reads it.
    const bool recordedShortcut = KeyboardShortcut::fromJson(
        m_defaults.object(globalShortcutDefaultsKey(toggleCompactPanelShortcutName)))
                                      .has_value();
    if (changedASetting || recordedShortcut) {
        m_defaults.setBool(hasCompletedOnboardingKey, true);
        return true;
    }
    return false;
}

void AppSetting::assignBoolean(
    bool &field, bool value, const QString &key, void (AppSetting::*changed)())
{
    // Compared before the assignment, since afterwards the two would be equal and no signal would
    // go out.
    const bool differs = field != value;
    field = value;
    m_defaults.setBool(key, value);
    if (differs)
        Q_EMIT(this->*changed)();
}

void AppSetting::setLaunchAtLogin(bool value)
{
    assignBoolean(m_launchAtLogin, value, launchAtLoginKey, &AppSetting::launchAtLoginChanged);
}

void AppSetting::setHasCompletedOnboarding(bool value)
{
    assignBoolean(m_hasCompletedOnboarding, value, hasCompletedOnboardingKey,
        &AppSetting::hasCompletedOnboardingChanged);
}

void AppSetting::setShowTextSubType(bool value)
{
    assignBoolean(
        m_showTextSubType, value, showTextSubTypeKey, &AppSetting::showTextSubTypeChanged);
}

void AppSetting::setLanguagePreference(AppLanguagePreference value)
{
    if (value == m_languagePreference)
        return;
    // applyLanguagePreference() runs with the new choice already in the field and needs the old
    // one to detect the change.
    const AppLanguagePreference oldValue = m_languagePreference;
    m_languagePreference = value;
    applyLanguagePreference(oldValue);
    Q_EMIT languagePreferenceChanged();
}

void AppSetting::setLanguagePreferenceRawValue(const QString &rawValue)
{
    if (const auto preference = AppLanguagePreference::fromRawValue(rawValue))
        setLanguagePreference(*preference);
}

void AppSetting::applyLanguagePreference(AppLanguagePreference oldValue)
{
    if (oldValue == m_languagePreference)
        return;
    m_defaults.setString(languagePreferenceKey, m_languagePreference.rawValue());
    // Precedes the post, so observers find both language keys up to date.
    writeAppleLanguages();
    NotificationCenter::defaultCenter().post(appLanguageDidChangeName);
}

void AppSetting::writeAppleLanguages()
{
    // A choice without a language list removes the key instead of storing an empty list.
    if (const auto languages = m_languagePreference.appleLanguagesValue())
        m_defaults.setStringList(appleLanguagesKey, *languages);
    else
        m_defaults.removeObject(appleLanguagesKey);
}
