/*
 * Keeps the user's preferences as one JSON object in memory and mirrors it to a file. Construction
 * loads the file; from then on reads are answered from memory and the file is not read again.
 * Typed getters give nullopt for a missing key or a value of another type, without converting. The
 * setters lead to setValue(), which changes memory, rewrites the whole file and then signals.
 * Loading has three stages: parse the whole document, else salvage it member by member, else move
 * the file aside and start empty.
 */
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

// A function-local static is built on first use, so code running during static initialisation of
// another unit can call this too.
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

// Three states: nullopt asks the system, an empty list overrides it with no languages, any other
// list overrides it with its entries.
std::optional<QStringList> &languagesOverride()
{
    static std::optional<QStringList> languages;
    return languages;
}

// JSON has one number type, so isDouble() holds for 3 and 3.5 alike. The variant tells them apart:
// a number held as an integer converts to LongLong, 3.5 to Double.
bool isInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

// Reads a file whose outer shape is a JSON object member by member, so that
// one value the JSON parser refuses (a number beyond the double range, a bad
// escape in a string) costs only its own key. The reader finds where each
// member starts and ends by the JSON grammar, then hands each key and each
// value to QJsonDocument on its own. It fails only when the outer shape is
// not an object: then there is nothing to keep member by member.
class MemberReader
{
public:
    explicit MemberReader(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    struct Result
    {
        QJsonObject values;
        QStringList droppedKeys;
    };

    // For {"a":1,"b":1e999} the value of b runs as a bare word up to the brace, is refused on its
    // own and lands in droppedKeys, while a is kept. When a key occurs twice, the later readable
    // value replaces the earlier one. A trailing comma fails the whole read, since after a comma
    // skipString() must find another key.
    std::optional<Result> read()
    {
        Result result;
        skipSpace();
        if (!take('{'))
            return std::nullopt;
        skipSpace();
        if (take('}'))
            return finish(result);
        for (;;) {
            const qsizetype keyStart = m_pos;
            if (!skipString())
                return std::nullopt;
            const QByteArray keyText = m_bytes.mid(keyStart, m_pos - keyStart);
            skipSpace();
            if (!take(':'))
                return std::nullopt;
            skipSpace();
            const qsizetype valueStart = m_pos;
            if (!skipValue())
                return std::nullopt;
            const QByteArray valueText = m_bytes.mid(valueStart, m_pos - valueStart);

            const std::optional<QJsonValue> key = parseAlone(keyText);
            const std::optional<QJsonValue> value = parseAlone(valueText);
            // A key that cannot be decoded is reported by its raw text, quotes included, so the
            // log can still name it.
            const QString name = key ? key->toString() : QString::fromUtf8(keyText);
            if (key && value)
                result.values.insert(name, *value);
            else
                result.droppedKeys.append(name);

            skipSpace();
            if (take('}'))
                return finish(result);
            if (!take(','))
                return std::nullopt;
            skipSpace();
        }
    }

private:
    // Anything but white space after the closing brace means the outer shape is not a single
    // object, so the result is given up. Otherwise it is moved out, and the caller must return at
    // once.
    std::optional<Result> finish(Result &result)
    {
        skipSpace();
        if (m_pos != m_bytes.size())
            return std::nullopt;
        return std::move(result);
    }

    // The brackets make a bare value such as 5 or "x" a document the parser takes. Exactly one
    // element must come back: empty text would give none.
    static std::optional<QJsonValue> parseAlone(const QByteArray &text)
    {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()
            || document.array().size() != 1)
            return std::nullopt;
        return document.array().first();
    }

    [[nodiscard]] bool atEnd() const { return m_pos >= m_bytes.size(); }
    [[nodiscard]] char peek() const { return m_bytes.at(m_pos); }

    // Moves on only when the character matches, so a failed take() leaves the position for the
    // next attempt, as when read() tries a closing brace and then a comma.
    bool take(char c)
    {
        if (atEnd() || peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
    }

    // A string from its opening to its closing quote; escapes are only
    // stepped over here, their meaning is the JSON parser's business.
    bool skipString()
    {
        if (!take('"'))
            return false;
        while (!atEnd()) {
            const char c = m_bytes.at(m_pos++);
            if (c == '"')
                return true;
            if (c == '\\') {
                if (atEnd())
                    return false;
                ++m_pos;
            }
        }
        return false;
    }

    // One value: a string, a nested array or object (brackets balanced,
    // strings inside stepped over), or a bare word such as a number, true,
    // false or null, which runs to the next separator.
    bool skipValue()
    {
        if (atEnd())
            return false;
        const char first = peek();
        if (first == '"')
            return skipString();
        if (first == '{' || first == '[') {
            // The brackets still open, innermost last. For [{"a":1}] it grows to [{, shrinks to [
            // and is empty at the last bracket, which ends the value. A closer that does not match
            // the innermost opener fails. Commas and colons inside are left for parseAlone() to
            // judge.
            QByteArray open;
            while (!atEnd()) {
                const char c = peek();
                if (c == '"') {
                    if (!skipString())
                        return false;
                    // skipString() already stands behind the closing quote; stepping further would
                    // lose a character, perhaps a bracket.
                    continue;
                }
                ++m_pos;
                if (c == '{' || c == '[') {
                    open.append(c);
                } else if (c == '}' || c == ']') {
                    if (open.isEmpty() || open.back() != (c == '}' ? '{' : '['))
                        return false;
                    open.chop(1);
                    if (open.isEmpty())
                        return true;
                }
            }
            return false;
        }
        const qsizetype start = m_pos;
        while (!atEnd()) {
            const char c = peek();
            if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r'
                || c == '"' || c == '{' || c == '[' || c == ':')
                break;
            ++m_pos;
        }
        // An empty word is no value: {"a":} fails the whole read instead of dropping a.
        return m_pos > start;
    }

    // Only a reference, so the bytes must outlive the reader.
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

} // namespace

// Loading emits no valueChanged, and the values are ready when the constructor returns.
UserDefaults::UserDefaults(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    load();
}

UserDefaults::~UserDefaults() = default;

// The override is looked at first, so while one is set the user's own file is neither loaded nor
// its folder touched from here.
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

// The override stays owned by the caller and must be cleared before it is destroyed. Passing null
// also destroys the owned instance: references from standard() end there, and the next call loads
// the file afresh.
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

// Lets a caller tell a damaged preference from one that was not set. The mark lasts until the key
// is set or removed.
bool UserDefaults::hadUnreadableValue(const QString &key) const
{
    return m_unreadableKeys.contains(key);
}

bool UserDefaults::contains(const QString &key) const
{
    return m_values.contains(key);
}

// A missing key gives an Undefined value, a stored null gives Null; contains() is true for the
// latter.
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

// Takes integers too, but beyond 2^53 a double cannot hold each of them: 9007199254740993 comes
// back as 9007199254740992.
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

// All or nothing: ["en", 3] gives nullopt, not a shortened list. An empty array gives an empty
// list.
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

// Memory keeps the new value even if the write fails, and the signal is sent either way; false
// means only that the file lacks it. The next successful write carries it along, since the whole
// object is written. Setting an equal value writes and signals again.
bool UserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        return removeObject(key);
    m_values.insert(key, value);
    m_unreadableKeys.remove(key);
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
    // Asked before the removal, as it decides the rest: an absent key counts as success, with no
    // write and no signal.
    const bool had = m_values.contains(key);
    m_values.remove(key);
    m_unreadableKeys.remove(key);
    const bool written = had ? write() : true;
    if (had)
        Q_EMIT valueChanged(key);
    return written;
}

QStringList UserDefaults::globalPreferredLanguages()
{
    if (languagesOverride())
        return *languagesOverride();
    // Asked once per process; a later change of the system's languages is not seen here.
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
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        m_values = document.object();
        return;
    }
    // One value the parser refuses must not cost the other preferences:
    // read the object member by member and drop only what cannot be read.
    if (error.error != QJsonParseError::NoError) {
        // Not tried for a document that parsed but is no object, such as [1]: it has no members to
        // save. When the reader gives up, control falls through to moving the file aside.
        if (auto members = MemberReader(bytes).read()) {
            m_values = std::move(members->values);
            for (const QString &key : std::as_const(members->droppedKeys)) {
                m_unreadableKeys.insert(key);
                qCWarning(velmoraLog("Preferences")).noquote()
                    << "Preference" << key << "in" << m_filePath
                    << "could not be read and is ignored; the default applies";
            }
            return;
        }
    }
    // Keep the user's file for inspection instead of overwriting it later.
    const QString aside = m_filePath + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    // QFile::rename() does not overwrite: if that name, exact to the second, is already taken, the
    // move fails and the file stays where it is.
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
    // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a
    // failure before that leaves the previous preferences intact.
    QSaveFile file(m_filePath);
    // The preferences are the user's alone, from the first byte on.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFilePermissions)) {
        qCWarning(velmoraLog("Preferences"))
            << "Cannot write preferences" << m_filePath << file.errorString();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then
    // returns false.
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qCWarning(velmoraLog("Preferences"))
            << "Cannot write preferences" << m_filePath << file.errorString();
        return false;
    }
    return true;
}
