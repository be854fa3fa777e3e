#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Texts shared by rows, cards and settings pages. Callers pass the locale,
// normally effectiveLocale() of the current language choice.

// `date` relative to the current moment ("3 days ago", "in 2 hours"), units
// spelled out, in `locale`. The current time is read at every call.
[[nodiscard]] QString relativeTimeString(const QDateTime &date, const QLocale &locale);
// ... relative to `now`.
[[nodiscard]] QString relativeTimeString(
    const QDateTime &date, const QDateTime &now, const QLocale &locale);

// A file size in decimal units ("0 bytes", "1 byte", "12 KB", "1.5 MB",
// "1.23 GB"): KB without decimals, MB with one, larger units with two,
// trailing zeros dropped. Numbers and unit names follow `locale`'s language.
[[nodiscard]] QString formattedByteCount(qint64 bytes, const QLocale &locale);

// The name of a retention period in the chosen language: 3, 30, 60, 90, 180
// and 360 days have texts of their own, any other count uses the format.
[[nodiscard]] QString retentionDaysLabel(int days);
