#include "UserDefaults.h"

#include "BundleInfo.h"
#include "Logging.h"
#include "PrivateStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <memory>

namespace {

std::unique_ptr<UserDefaults> &ownedStandard()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

UserDefaults *&standardOverride()
{
    static UserDefaults *instance = nullptr;
    return instance;
}

std::optional<QStringList> &languagesOverride()
{
    static std::optional<QStringList> languages;
    return languages;
}

bool isInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

} // namespace

UserDefaults::UserDefaults(QString filePath, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath))
{
    load();
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    if (UserDefaults *o = standardOverride())
        return *o;
    auto &owned = ownedStandard();
    if (!owned) {
        // The preferences folder is private to the user; an older, looser
        // one is tightened at start.
        tightenPrivateFolder(QFileInfo(standardFilePath()).absolutePath());
        owned = std::make_unique<UserDefaults>(standardFilePath());
    }
    return *owned;
}

void UserDefaults::setStandardForTesting(UserDefaults *defaults)
{
    standardOverride() = defaults;
    if (!defaults)
        ownedStandard().reset();
}

QString UserDefaults::standardFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QLatin1Char('/') + appDataFolderName(BundleInfo::mainBundleIdentifier())
        + QStringLiteral("/preferences.json");
}

bool UserDefaults::contains(const QString &key) const
{
    return m_values.contains(key);
}

QJsonValue UserDefaults::object(const QString &key) const
{
    return m_values.value(key);
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!isInteger(v))
        return std::nullopt;
    return v.toInteger();
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QJsonArray> UserDefaults::array(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}

std::optional<QJsonObject> UserDefaults::dictionary(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const auto a = array(key);
    if (!a)
        return std::nullopt;
    QStringList result;
    result.reserve(a->size());
    for (const QJsonValue &element : *a) {
        if (!element.isString())
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

QStringList UserDefaults::keys() const
{
    return m_values.keys();
}

bool UserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        return removeObject(key);
    m_values.insert(key, value);
    const bool written = write();
    Q_EMIT valueChanged(key);
    return written;
}

bool UserDefaults::setInteger(const QString &key, qint64 value)
{
    return setValue(key, QJsonValue(value));
}

bool UserDefaults::setBool(const QString &key, bool value)
{
    return setValue(key, QJsonValue(value));
}

bool UserDefaults::setString(const QString &key, const QString &value)
{
    return setValue(key, QJsonValue(value));
}

bool UserDefaults::setStringList(const QString &key, const QStringList &value)
{
    return setValue(key, QJsonArray::fromStringList(value));
}

bool UserDefaults::removeObject(const QString &key)
{
    const bool had = m_values.contains(key);
    m_values.remove(key);
    const bool written = had ? write() : true;
    if (had)
        Q_EMIT valueChanged(key);
    return written;
}

QStringList UserDefaults::globalPreferredLanguages()
{
    if (languagesOverride())
        return *languagesOverride();
    static const QStringList languages = QLocale::system().uiLanguages();
    return languages;
}

void UserDefaults::setGlobalPreferredLanguagesForTesting(std::optional<QStringList> languages)
{
    languagesOverride() = std::move(languages);
}

void UserDefaults::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(velmoraLog("Preferences"))
            << "Cannot read preferences" << m_filePath << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        m_values = document.object();
        return;
    }
    // Keep the user's file for inspection instead of overwriting it later.
    const QString aside = m_filePath + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    const bool moved = QFile::rename(m_filePath, aside);
    qCWarning(velmoraLog("Preferences")).noquote()
        << "Preferences file" << m_filePath << "could not be parsed ("
        << (error.error == QJsonParseError::NoError ? QStringLiteral("not an object")
                                                    : error.errorString())
        << "); " << (moved ? QStringLiteral("moved to ") + aside : QStringLiteral("left in place"))
        << "and defaults apply";
}

bool UserDefaults::write()
{
    makePrivateFolder(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    // The preferences are the user's alone, from the first byte on.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFilePermissions)) {
        qCWarning(velmoraLog("Preferences"))
            << "Cannot write preferences" << m_filePath << file.errorString();
        return false;
    }
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qCWarning(velmoraLog("Preferences"))
            << "Cannot write preferences" << m_filePath << file.errorString();
        return false;
    }
    return true;
}
