#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The application's typed preferences: one JSON object in
// $XDG_CONFIG_HOME/<data folder name>/preferences.json, rewritten atomically
// on every set. JSON keeps value types, so a reader can tell a missing value
// from one of the wrong type and fall back to its default.
//
// A value that cannot be read (say a number beyond the double range) is
// dropped with a log line naming its key; the other keys are kept. Only a
// file whose outer shape is not a JSON object is moved aside (never
// overwritten), and then the defaults apply. Main thread only.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    explicit UserDefaults(QString filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The application's preferences; created on first use.
    static UserDefaults &standard();
    // Points standard() at another store (not owned); nullptr goes back to a
    // fresh store at the standard path on next use.
    static void setStandardForTesting(UserDefaults *defaults);
    [[nodiscard]] static QString standardFilePath();

    [[nodiscard]] QString filePath() const { return m_filePath; }

    [[nodiscard]] bool contains(const QString &key) const;
    // The raw value; QJsonValue::Undefined when the key is missing.
    [[nodiscard]] QJsonValue object(const QString &key) const;
    // Present only when the stored value has exactly that type. An integer is
    // a JSON number written without a fraction or exponent.
    [[nodiscard]] std::optional<qint64> integer(const QString &key) const;
    [[nodiscard]] std::optional<double> number(const QString &key) const;
    [[nodiscard]] std::optional<bool> boolean(const QString &key) const;
    [[nodiscard]] std::optional<QString> string(const QString &key) const;
    [[nodiscard]] std::optional<QJsonArray> array(const QString &key) const;
    [[nodiscard]] std::optional<QJsonObject> dictionary(const QString &key) const;
    // Present only when the value is an array whose elements are all strings.
    [[nodiscard]] std::optional<QStringList> stringList(const QString &key) const;
    [[nodiscard]] QStringList keys() const;
    // True when the file held a value under `key` that could not be read at
    // load and was dropped; a reader that must not fall back to a more
    // destructive default can tell that apart from a missing key.
    [[nodiscard]] bool hadUnreadableValue(const QString &key) const;

    // Every set stores and writes, an equal value included. The value stays
    // in memory when the file cannot be written; the result says so.
    bool setValue(const QString &key, const QJsonValue &value);
    bool setInteger(const QString &key, qint64 value);
    bool setBool(const QString &key, bool value);
    bool setString(const QString &key, const QString &value);
    bool setStringList(const QString &key, const QStringList &value);
    bool removeObject(const QString &key);

    // The global domain's "AppleLanguages": the user's preferred languages as
    // the environment gives them (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), read once.
    [[nodiscard]] static QStringList globalPreferredLanguages();
    static void setGlobalPreferredLanguagesForTesting(std::optional<QStringList> languages);

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    void load();
    bool write();

    QString m_filePath;
    QJsonObject m_values;
    QSet<QString> m_unreadableKeys;
};
