#pragma once

#include <QHashFunctions>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

// The language the user chose inside the application. `System` follows the
// environment's preferred languages (see resolvedSystemLanguageCode in
// Localization.h); every other case names one of the six shipped languages.
//
// A small value class around an enumeration so that cases read as
// `AppLanguagePreference::German` and compare and switch like the enum.
class AppLanguagePreference
{
public:
    // Declaration order is the order of allCases() and of the language picker.
    enum Value { System, English, Korean, Japanese, Spanish, German, French };

    constexpr AppLanguagePreference(Value value = System) noexcept
        : m_value(value)
    {
    }

    // The case whose raw value equals `rawValue` exactly (case-sensitive).
    [[nodiscard]] static std::optional<AppLanguagePreference> fromRawValue(const QString &rawValue);
    [[nodiscard]] static const QList<AppLanguagePreference> &allCases();

    [[nodiscard]] constexpr Value value() const noexcept { return m_value; }
    constexpr operator Value() const noexcept { return m_value; }

    // "system", "english", "korean", "japanese", "spanish", "german", "french".
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] QString id() const { return rawValue(); }

    // The language's own code ("en", "ko", ...), which also names its
    // translation table; none for System.
    [[nodiscard]] std::optional<QString> languageCode() const;
    [[nodiscard]] std::optional<QLocale> languageLocale() const;
    // What the application's own "AppleLanguages" preference holds for this
    // choice: a list with the one code, or none (the preference is removed).
    [[nodiscard]] std::optional<QStringList> appleLanguagesValue() const;

    // Localization key of the language's name in the picker.
    [[nodiscard]] QString displayNameKey() const;
    // The name in the currently chosen language.
    [[nodiscard]] QString displayName() const;

private:
    Value m_value;
};

inline size_t qHash(AppLanguagePreference preference, size_t seed = 0) noexcept
{
    return qHash(int(preference.value()), seed);
}
