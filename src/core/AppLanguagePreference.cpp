/*
 * Answers every question about a language choice from one constant table. The enum value is the
 * index of its row, so the accessors read it directly, while fromRawValue() searches the rows by
 * name. The locale and the preference list are both derived from languageCode(), so System, which
 * has no code, yields none for all three.
 */
#include "AppLanguagePreference.h"

#include "Localization.h"

namespace {

struct CaseInfo
{
    AppLanguagePreference::Value value;
    const char *rawValue;
    const char *code; // nullptr for System
    const char *displayNameKey;
};

// QT_TRID_NOOP marks the keys for the translation check; the lookup happens
// in displayName().
constexpr CaseInfo kCases[] = {
    { AppLanguagePreference::System, "system", nullptr, QT_TRID_NOOP("settings_language_system") },
    { AppLanguagePreference::English, "english", "en", QT_TRID_NOOP("settings_language_english") },
    { AppLanguagePreference::Korean, "korean", "ko", QT_TRID_NOOP("settings_language_korean") },
    { AppLanguagePreference::Japanese, "japanese", "ja",
        QT_TRID_NOOP("settings_language_japanese") },
    { AppLanguagePreference::Spanish, "spanish", "es", QT_TRID_NOOP("settings_language_spanish") },
    { AppLanguagePreference::German, "german", "de", QT_TRID_NOOP("settings_language_german") },
    { AppLanguagePreference::French, "french", "fr", QT_TRID_NOOP("settings_language_french") },
};

// There is no bounds check: the rows of kCases must stand in the order of the Value enum. German
// is 5 and reads the sixth row, so a new language needs its enumerator and its row at the same
// position.
const CaseInfo &info(AppLanguagePreference::Value value)
{
    return kCases[int(value)];
}

} // namespace

std::optional<AppLanguagePreference> AppLanguagePreference::fromRawValue(const QString &rawValue)
{
    for (const CaseInfo &c : kCases) {
        if (rawValue == QLatin1String(c.rawValue))
            return AppLanguagePreference(c.value);
    }
    return std::nullopt;
}

const QList<AppLanguagePreference> &AppLanguagePreference::allCases()
{
    // Built from the table on first use and then shared, so a new row appears here without further
    // change.
    static const QList<AppLanguagePreference> cases = [] {
        QList<AppLanguagePreference> list;
        for (const CaseInfo &c : kCases)
            list.append(c.value);
        return list;
    }();
    return cases;
}

QString AppLanguagePreference::rawValue() const
{
    return QString::fromLatin1(info(m_value).rawValue);
}

std::optional<QString> AppLanguagePreference::languageCode() const
{
    // The null code in the System row is what becomes none here.
    if (const char *code = info(m_value).code)
        return QString::fromLatin1(code);
    return std::nullopt;
}

std::optional<QLocale> AppLanguagePreference::languageLocale() const
{
    if (const auto code = languageCode())
        return QLocale(*code);
    return std::nullopt;
}

std::optional<QStringList> AppLanguagePreference::appleLanguagesValue() const
{
    if (const auto code = languageCode())
        return QStringList { *code };
    return std::nullopt;
}

QString AppLanguagePreference::displayNameKey() const
{
    return QString::fromLatin1(info(m_value).displayNameKey);
}

QString AppLanguagePreference::displayName() const
{
    return localizedText(displayNameKey());
}
