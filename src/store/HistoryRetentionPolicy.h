#pragma once

#include <QDateTime>
#include <QObject>
#include <array>
#include <optional>

class UserDefaults;

// How many calendar days a non-bookmarked entry is kept. Read once from the
// preferences ("historyRetentionDays") when first used, snapped to an allowed
// value; every assignment is written back, and only a changed value notifies.
class HistoryRetentionPolicy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        qint64 retentionDays READ retentionDays WRITE setRetentionDays NOTIFY retentionDaysChanged)

public:
    static constexpr std::array<qint64, 4> allowedRetentionDays { 3, 90, 180, 360 };
    static constexpr qint64 defaultRetentionDays = 3;
    static inline const QString key = QStringLiteral("historyRetentionDays");

    // The process-wide instance, created on first access and kept until exit.
    static HistoryRetentionPolicy &shared();
    // Drops the instance so the next shared() reads the preferences again.
    static void resetSharedForTesting();

    explicit HistoryRetentionPolicy(QObject *parent = nullptr);

    [[nodiscard]] qint64 retentionDays() const { return m_retentionDays; }
    // Stores the value as given; callers offer only the allowed values.
    void setRetentionDays(qint64 value);

    [[nodiscard]] static qint64 snapToAllowedDays(qint64 value);
    // The period the preferences ask for: missing gives the default; a whole
    // number, or the whole part of one with a fraction, is snapped; a value of
    // another type, or one that could not be read, gives the longest period
    // (and a log line).
    [[nodiscard]] static qint64 storedRetentionDays(const UserDefaults &defaults);

    // Entries captured before the returned instant, and not bookmarked, have
    // expired. It lies `retentionDays` local calendar days before `now` at the
    // same wall-clock time (a daylight-saving change in between is absorbed);
    // more than 360 days count as 360, and fewer than 0 as 0, so the cut-off
    // never lies after `now`. Callers treat an absent result as "nothing
    // expires", although one is always returned.
    [[nodiscard]] std::optional<QDateTime> expirationCutoffDate(
        const QDateTime &now = QDateTime::currentDateTime()) const;

Q_SIGNALS:
    void retentionDaysChanged();

private:
    qint64 m_retentionDays;
};
