#pragma once

#include "AppLanguagePreference.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QJSEngine;
class QQmlEngine;
class QTranslator;
class UserDefaults;

// Every user-visible text goes through localizedText / localizedFormat, which
// look the key up in the table of the language chosen inside the application
// (AppSetting::languagePreference) at the moment of the call, not in the
// process's language. Tables are ID-based Qt translations ("app_<code>.qm",
// message id = key) compiled into the resources.

// Posted on NotificationCenter::defaultCenter() after a changed language
// choice has been stored; observers re-read their window titles.
inline const QString appLanguageDidChangeName = QStringLiteral("appLanguageDidChange");

// "en", "ko", "ja", "es", "de", "fr".
[[nodiscard]] const QStringList &supportedLanguageCodes();

// The user's preferred languages: the global "AppleLanguages" list (the
// environment's languages, UserDefaults::globalPreferredLanguages) when it is
// a non-empty list, else the process's own preferred languages.
[[nodiscard]] QStringList preferredLanguages(const UserDefaults &defaults);

// Language code of an identifier: "en" for "en-US", "zh" for "zh-Hans-CN",
// the lower-cased first "-" piece for an identifier Qt does not know, "en"
// for the empty text.
[[nodiscard]] QString languageCode(const QString &identifier);

// The supported code the choice System stands for: the first preferred
// language whose code is supported, else "en".
[[nodiscard]] QString resolvedSystemLanguageCode(
    const std::optional<QStringList> &preferred = std::nullopt,
    const QStringList &supportedCodes = supportedLanguageCodes());

// The code whose table and locale a choice uses (System: the resolved code).
[[nodiscard]] QString languageCodeFor(AppLanguagePreference preference);

// The locale of every text, date and size the application formats.
[[nodiscard]] QLocale effectiveLocale(AppLanguagePreference preference);
// ... of the current choice.
[[nodiscard]] QLocale effectiveLocale();

// The translation table of a language code; nullptr when none is shipped.
// Tables are loaded once and kept.
[[nodiscard]] const QTranslator *translatorForLanguageCode(const QString &code);
// The table of a choice, or the English table when that language has none
// (nullptr only when English is missing too).
[[nodiscard]] const QTranslator *languageTranslator(AppLanguagePreference preference);

// The key's text in the chosen language; the key itself when the table has
// no entry for it.
[[nodiscard]] QString localizedText(const QString &key);

// The key's text used as a format whose %1, %2, ... are filled with the
// arguments (integers and texts) in one pass, in the chosen locale.
[[nodiscard]] QString localizedFormat(const QString &key, const QVariantList &arguments);
template <typename... Args>
requires(sizeof...(Args) > 0) [[nodiscard]] QString
    localizedFormat(const QString &key, const Args &...arguments)
{
    return localizedFormat(key, QVariantList { QVariant(arguments)... });
}

// Fills %1 ... %N of `format` in one pass: a placeholder with a value is
// replaced (a value inserted is never scanned again), every other text,
// placeholders without a value included, is kept as it stands. A translation
// whose placeholders do not match the arguments therefore never reads past
// them.
[[nodiscard]] QString filledFormat(
    const QString &format, const QVariantList &arguments, const QLocale &locale);

// Installs the table of the current choice as the application's translator,
// so qsTrId() in QML follows the choice. Idempotent.
void installLanguageTranslator();

// Tests point the tables at another folder (app_<code>.qm files); none goes
// back to the compiled-in tables. Drops the loaded tables.
void setTranslationsDirectoryForTesting(std::optional<QString> directory);

// The lookups and formatting helpers for QML, in the current choice. Views
// are rebuilt by AppLocaleHost when the language changes, so plain calls in
// bindings always show the current language.
class Localization : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QLocale locale READ locale NOTIFY localeChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)

public:
    explicit Localization(QObject *parent = nullptr);
    static Localization *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] QLocale locale() const { return effectiveLocale(); }
    [[nodiscard]] QString localeName() const { return effectiveLocale().bcp47Name(); }

    Q_INVOKABLE [[nodiscard]] QString localizedText(const QString &key) const;
    Q_INVOKABLE [[nodiscard]] QString localizedFormat(
        const QString &key, const QVariantList &arguments) const;
    Q_INVOKABLE [[nodiscard]] QString relativeTimeString(const QDateTime &date) const;
    Q_INVOKABLE [[nodiscard]] QString formattedByteCount(qint64 bytes) const;
    Q_INVOKABLE [[nodiscard]] QString retentionDaysLabel(int days) const;
    // The language picker's rows: {rawValue, displayName} in declaration order.
    Q_INVOKABLE [[nodiscard]] QVariantList languageChoices() const;

Q_SIGNALS:
    void localeChanged();
};
