/*
 * Reads the build's name, version, privacy address and update-feed flag once, in the constructor,
 * and keeps them for the object's life. The static readers ask BundleInfo for a key and decide
 * what a missing or unusable value becomes. The checked privacy address decides both what the page
 * shows and whether openPrivacyPolicy() does anything. updateStatusText() uses none of this state:
 * its caller passes in everything it depends on.
 */
#include "AboutState.h"

#include "BundleInfo.h"
#include "Localization.h"

#include <QDesktopServices>

AboutState::AboutState(QObject *parent)
    : QObject(parent)
    , m_appName(readAppName())
    , m_appVersion(readAppVersion())
    , m_privacyPolicyURL(readPrivacyPolicyURL())
    , m_hasUpdateFeed(readHasUpdateFeed())
{
}

QString AboutState::readAppName()
{
    for (const char *key : { "CFBundleDisplayName", "CFBundleName" }) {
        const std::optional<QString> value = BundleInfo::infoValue(QString::fromLatin1(key));
        if (value && !value->isEmpty())
            return *value;
    }
    return localizedText(QStringLiteral("about_app_name"));
}

QString AboutState::readAppVersion()
{
    // Only a missing key gives the default; a key that is present but empty is returned empty,
    // unlike in readAppName().
    return BundleInfo::infoValue(QStringLiteral("CFBundleShortVersionString"))
        .value_or(QStringLiteral("1.0.0"));
}

std::optional<QUrl> AboutState::readPrivacyPolicyURL()
{
    const std::optional<QString> value
        = BundleInfo::infoValue(QStringLiteral("VelmoraPrivacyPolicyURL"));
    return value ? privacyPolicyURL(*value) : std::nullopt;
}

std::optional<QUrl> AboutState::privacyPolicyURL(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict parsing makes a stray space inside the address invalid instead of percent-encoding
    // it.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool AboutState::readHasUpdateFeed()
{
    const std::optional<QString> value
        = BundleInfo::infoValue(QStringLiteral("VelmoraUpdateFeedURL"));
    if (!value)
        return false;
    const QUrl url(value->trimmed());
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QString AboutState::updateStatusText(bool hasUpdateFeed, bool isUpdateAvailable,
    const QString &availableVersion, bool hasCompletedCheck)
{
    if (!hasUpdateFeed)
        return {};
    // An update without a version matches neither this case nor the next, so the line stays empty
    // rather than claiming the build is up to date.
    if (isUpdateAvailable && !availableVersion.isEmpty())
        return localizedFormat(
            QStringLiteral("about_update_available"), QVariantList { availableVersion });
    if (hasCompletedCheck && !isUpdateAvailable)
        return localizedText(QStringLiteral("about_up_to_date"));
    return {};
}

void AboutState::openPrivacyPolicy() const
{
    if (m_privacyPolicyURL)
        QDesktopServices::openUrl(*m_privacyPolicyURL);
}
