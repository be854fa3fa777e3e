#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

// An error of a history view model operation, in the platform's terms: a
// domain, a code and the text an alert shows.
struct ClipboardViewModelError
{
    enum Code {
        itemNotFound = 1, // no entry has the id ("Item not found")
        saveFailed = 2, // the store could not be saved; the change was undone
    };

    [[nodiscard]] static QString domain() { return QStringLiteral("ClipboardViewModel"); }

    int code = itemNotFound;
    QString localizedDescription;
};

// What toggling an entry's bookmark did: switched it, refused it because the
// bookmark limit is reached (with that limit), or failed (with the error).
// A value; QML reads the properties below to decide which alert to show.
class BookmarkToggleOutcome
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(bool isToggled READ isToggled CONSTANT)
    Q_PROPERTY(bool isLimitReached READ isLimitReached CONSTANT)
    Q_PROPERTY(bool isFailure READ isFailure CONSTANT)
    // The bookmark limit of a refusal; 0 otherwise.
    Q_PROPERTY(int limit READ limit CONSTANT)
    // The failure's code (ClipboardViewModelError::Code); 0 without failure.
    Q_PROPERTY(int errorCode READ errorCode CONSTANT)
    Q_PROPERTY(QString errorDescription READ errorDescription CONSTANT)
    // A failure the user has to be told about: the change could not be saved
    // and was undone. (An entry that is gone is not worth an alert.)
    Q_PROPERTY(bool isSaveFailure READ isSaveFailure CONSTANT)

public:
    enum class Kind { toggled, limitReached, failure };
    Q_ENUM(Kind)

    BookmarkToggleOutcome() = default; // toggled
    [[nodiscard]] static BookmarkToggleOutcome toggled() { return {}; }
    [[nodiscard]] static BookmarkToggleOutcome limitReached(int limit)
    {
        BookmarkToggleOutcome outcome;
        outcome.m_kind = Kind::limitReached;
        outcome.m_limit = limit;
        return outcome;
    }
    [[nodiscard]] static BookmarkToggleOutcome failure(ClipboardViewModelError error)
    {
        BookmarkToggleOutcome outcome;
        outcome.m_kind = Kind::failure;
        outcome.m_error = std::move(error);
        return outcome;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isToggled() const { return m_kind == Kind::toggled; }
    [[nodiscard]] bool isLimitReached() const { return m_kind == Kind::limitReached; }
    [[nodiscard]] bool isFailure() const { return m_kind == Kind::failure; }
    [[nodiscard]] int limit() const { return m_limit; }
    [[nodiscard]] const std::optional<ClipboardViewModelError> &error() const { return m_error; }
    [[nodiscard]] int errorCode() const { return m_error ? m_error->code : 0; }
    [[nodiscard]] QString errorDescription() const
    {
        return m_error ? m_error->localizedDescription : QString();
    }
    [[nodiscard]] bool isSaveFailure() const
    {
        return errorCode() == ClipboardViewModelError::saveFailed;
    }

private:
    Kind m_kind = Kind::toggled;
    int m_limit = 0;
    std::optional<ClipboardViewModelError> m_error;
};

Q_DECLARE_METATYPE(BookmarkToggleOutcome)
