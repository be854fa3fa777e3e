#pragma once

#include <QString>
#include <optional>
#include <utility>

// An error of the object store: opening a store file, a fetch or a save.
struct StoreError
{
    enum class Code {
        OpenFailed, // the file or its folder cannot be opened or created
        NotAStore, // the file is not a history store (not SQLite, or foreign tables)
        IncompatibleSchema, // a store written with another schema version or layout
        InvalidRequest, // a fetch names an unknown entity or field, or compares wrong types
        SqlFailed, // SQLite reported an error while reading or writing
        Injected, // a failure injected by a test
    };

    Code code = Code::SqlFailed;
    QString message; // human-readable, already in the user's terms
    int sqliteCode = 0; // the SQLite result code, when SQLite reported the error

    // What an alert or a log line shows.
    [[nodiscard]] QString localizedDescription() const { return message; }
    // The full printed form: code, SQLite result code and message, for fatal messages.
    [[nodiscard]] QString description() const;
    [[nodiscard]] static QString codeName(Code code);
    // SQLite found the file damaged (SQLITE_CORRUPT) or not a database at
    // all (SQLITE_NOTADB): saving into it again will not help.
    [[nodiscard]] bool isCorruption() const;
};

// A value or the error that prevented it.
template <typename T> class StoreResult
{
public:
    StoreResult(T value)
        : m_value(std::move(value))
    {
    }
    StoreResult(StoreError error)
        : m_error(std::move(error))
    {
    }

    [[nodiscard]] bool hasValue() const { return m_value.has_value(); }
    explicit operator bool() const { return hasValue(); }
    [[nodiscard]] T &value() { return *m_value; }
    [[nodiscard]] const T &value() const { return *m_value; }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }
    T &operator*() { return *m_value; }
    const T &operator*() const { return *m_value; }
    [[nodiscard]] const StoreError &error() const { return *m_error; }

private:
    std::optional<T> m_value;
    std::optional<StoreError> m_error;
};
