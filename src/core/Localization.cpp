/*
 * Finds texts by key in the table of the chosen language and fills in their placeholders. A lookup
 * reads the choice from AppSetting, turns it into a language code, through the preferred languages
 * if the choice names none, and takes that code's table from a process-wide cache filled on first
 * use. Since the choice is read at each call, lookups follow a change by themselves; only the
 * translator installed in the application must be swapped, by calling installLanguageTranslator()
 * again. The QML object at the end forwards to the free functions.
 */
#include "Localization.h"

#include "AppSetting.h"
#include "Formatting.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJSEngine>
#include <QTranslator>
#include <cmath>
#include <map>
#include <memory>

namespace {

struct TranslationTables
{
    std::optional<QString> directoryOverride;
    // A null pointer records a language without a table, so a missing table
    // is looked for once, not at every lookup.
    std::map<QString, std::unique_ptr<QTranslator>> loaded;
    // Borrowed from `loaded`, which owns the translators, so it must be reset before that map is
    // cleared.
    QTranslator *installed = nullptr;
};

TranslationTables &tables()
{
    static TranslationTables t;
    return t;
}

QString translationsDirectory()
{
    return tables().directoryOverride.value_or(QStringLiteral(":/i18n"));
}

QTranslator *loadedTranslator(const QString &code)
{
    auto &loaded = tables().loaded;
    auto it = loaded.find(code);
    if (it == loaded.end()) {
        auto translator = std::make_unique<QTranslator>();
        const QString path
            = translationsDirectory() + QStringLiteral("/app_") + code + QStringLiteral(".qm");
        if (!translator->load(path))
            translator.reset();
        it = loaded.emplace(code, std::move(translator)).first;
    }
    return it->second.get();
}

QTranslator *translatorFor(AppLanguagePreference preference)
{
    // English steps in only when the whole table is missing. A key missing from a table that did
    // load is not looked up in English; localizedText() then shows the key.
    if (QTranslator *translator = loadedTranslator(languageCodeFor(preference)))
        return translator;
    return loadedTranslator(QStringLiteral("en"));
}

// Text of `key` in the chosen language, or a null string when the table
// has no entry for it.
QString lookUp(const QString &key)
{
    const QTranslator *translator = translatorFor(AppSetting::shared().languagePreference());
    if (!translator)
        return {};
    const QByteArray id = key.toUtf8();
    const QString text = translator->translate(nullptr, id.constData());
    // An empty translation is turned into a null string, so callers need only isNull() to see that
    // there is no usable text.
    return text.isEmpty() ? QString() : text;
}

QString argumentText(const QVariant &argument, const QLocale &locale)
{
    switch (argument.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return QString::number(argument.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QString::number(argument.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        // Numbers from QML arrive as doubles; whole numbers read as integers
        // (digits only, like integer arguments). Only a value inside the
        // 64-bit range is converted: the conversion of NaN, an infinity or
        // anything beyond is undefined.
        const double value = argument.toDouble();
        if (!std::isfinite(value))
            return locale.toString(value);
        if (value == std::trunc(value)) {
            constexpr double kInt64Bound = 9223372036854775808.0; // 2^63
            // The lower bound is included and the upper one is not, because -2^63 fits in a qint64
            // and 2^63 does not.
            if (value >= -kInt64Bound && value < kInt64Bound)
                return QString::number(qint64(value));
            // Whole numbers outside that range are still written as plain digits, without an
            // exponent.
            return QString::number(value, 'f', 0);
        }
        // Fractions follow the locale: 2.5 reads "2,5" in German.
        return locale.toString(value, 'f', QLocale::FloatingPointShortest);
    }
    default:
        return argument.toString();
    }
}

} // namespace

const QStringList &supportedLanguageCodes()
{
    static const QStringList codes { QStringLiteral("en"), QStringLiteral("ko"),
        QStringLiteral("ja"), QStringLiteral("es"), QStringLiteral("de"), QStringLiteral("fr") };
    return codes;
}

QStringList preferredLanguages(const UserDefaults &defaults)
{
    const QStringList global = defaults.globalPreferredLanguages();
    if (!global.isEmpty())
        return global;
    return QLocale::system().uiLanguages();
}

QString languageCode(const QString &identifier)
{
    if (identifier.isEmpty())
        return QStringLiteral("en");
    const QLocale locale(identifier);
    // An identifier Qt does not recognise gives the C locale, whose code would say nothing about
    // the language asked for, so the text itself is used below.
    if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage)
        return QLocale::languageToCode(locale.language());
    const QStringList pieces = identifier.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // Reached with text made only of dashes, which leaves no piece to take.
    if (pieces.isEmpty())
        return QStringLiteral("en");
    return pieces.first().toLower();
}

QString resolvedSystemLanguageCode(
    const std::optional<QStringList> &preferred, const QStringList &supportedCodes)
{
    // Only an absent list falls back to the user's settings. A list that is given but empty skips
    // the loop and yields "en".
    const QStringList languages
        = preferred ? *preferred : preferredLanguages(UserDefaults::standard());
    // The user's order decides: with zh-Hans-CN, ko-KR, en-US and the default codes, "zh" is
    // passed over and "ko" is returned.
    for (const QString &identifier : languages) {
        const QString code = languageCode(identifier);
        if (supportedCodes.contains(code))
            return code;
    }
    return QStringLiteral("en");
}

QString languageCodeFor(AppLanguagePreference preference)
{
    if (const auto code = preference.languageCode())
        return *code;
    return resolvedSystemLanguageCode();
}

QLocale effectiveLocale(AppLanguagePreference preference)
{
    if (const auto locale = preference.languageLocale())
        return *locale;
    return QLocale(resolvedSystemLanguageCode());
}

QLocale effectiveLocale()
{
    return effectiveLocale(AppSetting::shared().languagePreference());
}

const QTranslator *translatorForLanguageCode(const QString &code)
{
    return loadedTranslator(code);
}

const QTranslator *languageTranslator(AppLanguagePreference preference)
{
    return translatorFor(preference);
}

QString localizedText(const QString &key)
{
    const QString text = lookUp(key);
    return text.isNull() ? key : text;
}

QString localizedFormat(const QString &key, const QVariantList &arguments)
{
    const QString text = lookUp(key);
    // A key without an entry serves as the format itself, so placeholders written in the key are
    // still filled.
    return filledFormat(text.isNull() ? key : text, arguments, effectiveLocale());
}

QString filledFormat(const QString &format, const QVariantList &arguments, const QLocale &locale)
{
    const qsizetype count = arguments.size();
    QString result;
    result.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            // digitValue() is -1 for anything but a digit, which fails the range check below, so
            // the "%" is kept. There is no escape for "%": in "%%1" the first sign is copied and
            // "%1" is then filled.
            int index = format.at(i + 1).digitValue();
            int digits = 1;
            // Two-digit placeholders only exist when there are ten values.
            if (count >= 10 && i + 2 < format.size() && format.at(i + 2).digitValue() >= 0) {
                // With twelve values "%12" is the twelfth. With ten values 12 is out of range, so
                // it is read as "%1" followed by the text "2". A first character that is no digit
                // makes this number negative, so it is refused as well.
                const int twoDigits = index * 10 + format.at(i + 2).digitValue();
                if (twoDigits >= 1 && twoDigits <= count) {
                    index = twoDigits;
                    digits = 2;
                }
            }
            if (index >= 1 && index <= count) {
                result += argumentText(arguments.at(index - 1), locale);
                // Skips the digits; the loop's own step passes the "%". The inserted value went
                // straight to the result and is not scanned.
                i += digits;
                continue;
            }
        }
        result += c;
    }
    return result;
}

void installLanguageTranslator()
{
    if (!QCoreApplication::instance())
        return;
    TranslationTables &t = tables();
    QTranslator *wanted = translatorFor(AppSetting::shared().languagePreference());
    // Compares tables, not languages: two choices that both fall back to English share one
    // translator, and nothing is reinstalled.
    if (wanted == t.installed)
        return;
    if (t.installed)
        QCoreApplication::removeTranslator(t.installed);
    t.installed = wanted;
    if (wanted)
        QCoreApplication::installTranslator(wanted);
}

void setTranslationsDirectoryForTesting(std::optional<QString> directory)
{
    TranslationTables &t = tables();
    // The translator is taken out of the application while it still exists, because clearing the
    // map below deletes it. The next lookup loads from the new folder, but
    // installLanguageTranslator() must be called again to have one installed.
    if (t.installed && QCoreApplication::instance())
        QCoreApplication::removeTranslator(t.installed);
    t.installed = nullptr;
    t.loaded.clear();
    t.directoryOverride = std::move(directory);
}

// ---------------------------------------------------------------------------

Localization::Localization(QObject *parent)
    : QObject(parent)
{
    // Both properties share this signal, so bindings on `locale` and `localeName` are evaluated
    // again after a change of choice.
    connect(&AppSetting::shared(), &AppSetting::languagePreferenceChanged, this,
        &Localization::localeChanged);
}

Localization *Localization::create(QQmlEngine *, QJSEngine *)
{
    return new Localization;
}

QString Localization::localizedText(const QString &key) const
{
    // The leading :: selects the free function; without it the method would call itself without
    // end. The same holds for the forwarding methods below.
    return ::localizedText(key);
}

QString Localization::localizedFormat(const QString &key, const QVariantList &arguments) const
{
    return ::localizedFormat(key, arguments);
}

QString Localization::relativeTimeString(const QDateTime &date) const
{
    return ::relativeTimeString(date, effectiveLocale());
}

QString Localization::formattedByteCount(qint64 bytes) const
{
    return ::formattedByteCount(bytes, effectiveLocale());
}

QString Localization::retentionDaysLabel(int days) const
{
    return ::retentionDaysLabel(days);
}

QVariantList Localization::languageChoices() const
{
    QVariantList choices;
    for (const AppLanguagePreference preference : AppLanguagePreference::allCases()) {
        choices.append(QVariantMap { { QStringLiteral("rawValue"), preference.rawValue() },
            { QStringLiteral("displayName"), preference.displayName() } });
    }
    return choices;
}
