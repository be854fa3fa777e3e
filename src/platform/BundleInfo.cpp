/*
 * Answers questions about the build from compile-time constants, unless a test has put an override
 * in front of them. The overrides are one process-wide record behind a mutex, so they can be set
 * and read from different threads and last until they are reset. The data folder name is derived
 * from whichever identifier the caller passes in, compared with the release identifier and not
 * with an override.
 */
#include "BundleInfo.h"

#include "BundleInfoValues.h"

#include <QHash>
#include <QMutex>

namespace {

struct Overrides
{
    QMutex mutex;
    // Kept apart from the value, because an override may itself be "no identifier", which an empty
    // optional alone could not tell from "not overridden".
    bool identifierOverridden = false;
    std::optional<QString> identifier;
    // An entry holding no value makes its key read as missing; a key without an entry falls
    // through to the built-in value.
    QHash<QString, std::optional<QString>> info;
};

Overrides &overrides()
{
    static Overrides instance;
    return instance;
}

std::optional<QString> builtInValue(const QString &key)
{
    QString value;
    if (key == QLatin1String("CFBundleShortVersionString"))
        value = QStringLiteral(VELMORA_SHORT_VERSION);
    else if (key == QLatin1String("CFBundleDisplayName") || key == QLatin1String("CFBundleName"))
        value = QStringLiteral("Velmora");
    else if (key == QLatin1String("VelmoraPrivacyPolicyURL"))
        value = QStringLiteral(VELMORA_PRIVACY_POLICY_URL);
    else if (key == QLatin1String("VelmoraUpdateFeedURL"))
        value = QStringLiteral(VELMORA_UPDATE_FEED_URL);
    // Covers unknown keys as well as constants that were built empty.
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Capitalises each word: its first letter upper case, the rest lower case.
// A word starts after anything that is not a letter or a digit.
QString capitalized(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool startOfWord = true;
    for (const QChar ch : text) {
        // A digit also uses up the start of a word: "nightly-2ND" becomes "Nightly-2nd".
        if (ch.isLetterOrNumber()) {
            result += startOfWord ? ch.toUpper() : ch.toLower();
            startOfWord = false;
        } else {
            result += ch;
            startOfWord = true;
        }
    }
    return result;
}

} // namespace

QString BundleInfo::releaseIdentifier()
{
    return QStringLiteral(VELMORA_BUNDLE_IDENTIFIER);
}

std::optional<QString> BundleInfo::mainBundleIdentifier()
{
    auto &o = overrides();
    QMutexLocker lock(&o.mutex);
    if (o.identifierOverridden)
        return o.identifier;
    return releaseIdentifier();
}

void BundleInfo::setMainBundleIdentifierForTesting(std::optional<QString> identifier)
{
    auto &o = overrides();
    QMutexLocker lock(&o.mutex);
    o.identifierOverridden = true;
    o.identifier = std::move(identifier);
}

void BundleInfo::resetMainBundleIdentifierForTesting()
{
    auto &o = overrides();
    QMutexLocker lock(&o.mutex);
    o.identifierOverridden = false;
    o.identifier.reset();
}

std::optional<QString> BundleInfo::infoValue(const QString &key)
{
    auto &o = overrides();
    {
        // The lock covers only the lookup and the copy of the value; the built-in values are
        // constants and need none.
        QMutexLocker lock(&o.mutex);
        const auto it = o.info.constFind(key);
        if (it != o.info.constEnd())
            return it.value();
    }
    return builtInValue(key);
}

void BundleInfo::setInfoValueForTesting(const QString &key, std::optional<QString> value)
{
    auto &o = overrides();
    QMutexLocker lock(&o.mutex);
    o.info.insert(key, std::move(value));
}

void BundleInfo::resetInfoValuesForTesting()
{
    auto &o = overrides();
    QMutexLocker lock(&o.mutex);
    o.info.clear();
}

QString BundleInfo::loggingSubsystem()
{
    return mainBundleIdentifier().value_or(QStringLiteral("Velmora"));
}

// With the release identifier "com.velmora.app", "com.velmora.app.debug" gives "Velmora-Debug" and
// "org.example.tool" gives "Velmora-org-example-tool". Changing this mapping would make existing
// builds look for their data in another folder.
QString appDataFolderName(const std::optional<QString> &bundleIdentifier)
{
    const QString product = QStringLiteral("Velmora");
    if (!bundleIdentifier || bundleIdentifier->isEmpty())
        return product;
    const QString &identifier = *bundleIdentifier;
    const QString release = BundleInfo::releaseIdentifier();
    if (identifier == release)
        return product;
    // The dot belongs to the prefix, so "com.velmora.application" is not mistaken for a variant of
    // the release with the suffix "lication".
    const QString prefix = release + QLatin1Char('.');
    if (identifier.startsWith(prefix)) {
        const QString rest = identifier.mid(prefix.size());
        if (!rest.isEmpty())
            return product + QLatin1Char('-') + capitalized(rest);
    }
    QString dashed = identifier;
    dashed.replace(QLatin1Char('.'), QLatin1Char('-'));
    return product + QLatin1Char('-') + dashed;
}
