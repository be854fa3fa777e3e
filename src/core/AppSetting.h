#pragma once

#include "AppLanguagePreference.h"
#include "KeyboardShortcuts.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class UserDefaults;

// Name of the global shortcut that toggles the compact panel.
inline const QString toggleCompactPanelShortcutName = QStringLiteral("toggleCompactPanel");
// Preferences key under which the global-shortcut package stores the recorded
// shortcut of `name`; the onboarding inference asks whether one is stored.
[[nodiscard]] inline QString globalShortcutDefaultsKey(const QString &name)
{
    return KeyboardShortcuts::defaultsKey(name);
}

// The application's own settings, read from the standard preferences once at
// creation and written back on every assignment. One shared instance.
//
// Boolean setters write also an unchanged value but notify only a change.
// Assigning the language already chosen does nothing; a changed choice writes
// "appLanguagePreference", writes or removes "AppleLanguages" and posts
// "appLanguageDidChange" (with the new choice already held), then notifies.
class AppSetting : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(
        bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE
            setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(bool showTextSubType READ showTextSubType WRITE setShowTextSubType NOTIFY
            showTextSubTypeChanged)
    // QML sees the choice as its raw value ("system", "english", ...); an
    // unknown text assigned from QML is ignored.
    Q_PROPERTY(QString languagePreference READ languagePreferenceRawValue WRITE
            setLanguagePreferenceRawValue NOTIFY languagePreferenceChanged)

public:
    static inline const QString launchAtLoginKey = QStringLiteral("launchAtLogin");
    static inline const QString hasCompletedOnboardingKey
        = QStringLiteral("hasCompletedOnboarding");
    static inline const QString showTextSubTypeKey = QStringLiteral("uiDisplayShowTextSubType");
    static inline const QString languagePreferenceKey = QStringLiteral("appLanguagePreference");
    static inline const QString appleLanguagesKey = QStringLiteral("AppleLanguages");

    // Reads `defaults` (which must outlive the object).
    explicit AppSetting(UserDefaults &defaults, QObject *parent = nullptr);

    // Created on first use over UserDefaults::standard(), kept for the run.
    static AppSetting &shared();
    // Destroys the shared instance; the next shared() reads the preferences again.
    static void resetSharedForTesting();
    static AppSetting *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool launchAtLogin() const { return m_launchAtLogin; }
    [[nodiscard]] bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    [[nodiscard]] bool showTextSubType() const { return m_showTextSubType; }
    [[nodiscard]] AppLanguagePreference languagePreference() const { return m_languagePreference; }
    [[nodiscard]] QString languagePreferenceRawValue() const
    {
        return m_languagePreference.rawValue();
    }

    void setLaunchAtLogin(bool value);
    void setHasCompletedOnboarding(bool value);
    void setShowTextSubType(bool value);
    void setLanguagePreference(AppLanguagePreference value);
    void setLanguagePreferenceRawValue(const QString &rawValue);

    // What "hasCompletedOnboarding" should be when nothing is stored: true
    // (and stored) for a user who already changed a setting or recorded the
    // global shortcut. Reads a stored value as it stands.
    bool loadInitialOnboardingState();

Q_SIGNALS:
    void launchAtLoginChanged();
    void hasCompletedOnboardingChanged();
    void showTextSubTypeChanged();
    void languagePreferenceChanged();

private:
    void assignBoolean(bool &field, bool value, const QString &key, void (AppSetting::*changed)());
    void applyLanguagePreference(AppLanguagePreference oldValue);
    void writeAppleLanguages();

    UserDefaults &m_defaults;
    bool m_launchAtLogin = false;
    bool m_hasCompletedOnboarding = false;
    bool m_showTextSubType = true;
    AppLanguagePreference m_languagePreference = AppLanguagePreference::System;
};
