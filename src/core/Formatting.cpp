/*
 * Turns dates, byte counts and retention periods into text for display. For relative times the
 * code picks the unit and count, from local calendar steps for days and longer and elapsed seconds
 * below that, and ICU supplies the wording. Byte counts use the unit tables here, in decimal steps
 * of 1000, with the locale's number format. Retention labels take no locale and come from the
 * localized texts.
 */
#include "Formatting.h"

#include "Localization.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>

namespace {

QString fromUnicodeString(const icu::UnicodeString &text)
{
    // Both classes hold UTF-16, so the cast needs no conversion. QString copies the characters, so
    // the result does not depend on `text` afterwards.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Whole calendar days from `earlier` to `later` (earlier <= later), by the
// wall clock: the same time of day a week earlier is 7 days even when a
// clock change made the week an hour shorter or longer.
qint64 wholeDaysBetween(const QDateTime &earlier, const QDateTime &later)
{
    // Monday 18:00 to Wednesday 09:00 spans two dates, but 09:00 is before 18:00, so one whole day
    // remains.
    qint64 days = earlier.date().daysTo(later.date());
    if (later.time() < earlier.time())
        --days;
    // When clocks go back, the later moment can show an earlier time on the same date, which would
    // give -1.
    return qMax<qint64>(0, days);
}

// Whole calendar months from `earlier` to `later` (earlier <= later).
int wholeMonthsBetween(const QDateTime &earlier, const QDateTime &later)
{
    const QDate a = earlier.date();
    const QDate b = later.date();
    // From 15 November to 15 February of the next year this is 12 + (2 - 11) = 3. From 31 January
    // to 28 February it is 1, and the day test below lowers it to 0.
    int months = (b.year() - a.year()) * 12 + (b.month() - a.month());
    if (b.day() < a.day() || (b.day() == a.day() && later.time() < earlier.time()))
        --months;
    return qMax(0, months);
}

// Texts are UTF-8 and must be decoded as such. larger[i] stands for 1000 to the power i + 1 bytes.
struct ByteUnits
{
    const char *byteSingular;
    const char *bytePlural;
    const char *larger[6]; // KB, MB, GB, TB, PB, EB
    const char *separator;
    bool zeroIsSingular;
};

// File-style unit names per language; English for any other language.
const ByteUnits &byteUnitsFor(const QLocale &locale)
{
    static const ByteUnits en { "byte", "bytes", { "KB", "MB", "GB", "TB", "PB", "EB" }, " ",
        false };
    static const ByteUnits es { "byte", "bytes", { "KB", "MB", "GB", "TB", "PB", "EB" }, " ",
        false };
    static const ByteUnits de { "Byte", "Byte", { "KB", "MB", "GB", "TB", "PB", "EB" }, " ",
        false };
    // The no-break space keeps number and unit on one line, and zero takes the singular: "0
    // octet".
    static const ByteUnits fr { "octet", "octets", { "Ko", "Mo", "Go", "To", "Po", "Eo" }, "\u00a0",
        true };
    static const ByteUnits ja { "バイト", "バイト", { "KB", "MB", "GB", "TB", "PB", "EB" }, " ",
        false };
    static const ByteUnits ko { "바이트", "바이트", { "KB", "MB", "GB", "TB", "PB", "EB" }, "",
        false };
    switch (locale.language()) {
    case QLocale::Spanish:
        return es;
    case QLocale::German:
        return de;
    case QLocale::French:
        return fr;
    case QLocale::Japanese:
        return ja;
    case QLocale::Korean:
        return ko;
    default:
        return en;
    }
}

} // namespace

QString relativeTimeString(const QDateTime &date, const QLocale &locale)
{
    return relativeTimeString(date, QDateTime::currentDateTime(), locale);
}

QString relativeTimeString(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    const qint64 seconds = now.secsTo(date); // positive: in the future
    const bool future = seconds >= 0;
    const qint64 magnitude = std::llabs(seconds);

    // Days and longer units count calendar steps in local time, shorter ones
    // elapsed time.
    const QDateTime localDate = date.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    // The helpers expect the earlier moment first, so the direction decides the order of the
    // arguments.
    const qint64 days
        = future ? wholeDaysBetween(localNow, localDate) : wholeDaysBetween(localDate, localNow);

    URelativeDateTimeUnit unit;
    qint64 count;
    // Zero whole days can still cross midnight: 23:00 to 01:00 gives 0 days and 7200 seconds,
    // hence 2 hours.
    if (days == 0 && magnitude < 60) {
        unit = UDAT_REL_UNIT_SECOND;
        count = magnitude;
    } else if (days == 0 && magnitude < 3600) {
        unit = UDAT_REL_UNIT_MINUTE;
        count = magnitude / 60;
    } else if (days == 0) {
        unit = UDAT_REL_UNIT_HOUR;
        count = magnitude / 3600;
    } else {
        const int months = future ? wholeMonthsBetween(localNow, localDate)
                                  : wholeMonthsBetween(localDate, localNow);
        // Tested from the largest unit down, with division dropping the remainder: 14 months
        // become 1 year. 31 January to 28 February has no whole month, so its 28 days become 4
        // weeks.
        if (months >= 12) {
            unit = UDAT_REL_UNIT_YEAR;
            count = months / 12;
        } else if (months >= 1) {
            unit = UDAT_REL_UNIT_MONTH;
            count = months;
        } else if (days >= 7) {
            unit = UDAT_REL_UNIT_WEEK;
            count = days / 7;
        } else {
            unit = UDAT_REL_UNIT_DAY;
            count = days;
        }
    }

    // ICU reports failure through this variable, so it is tested after each stage; a failure at
    // any of them leads to the plain date at the end.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale
        = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    if (U_SUCCESS(status)) {
        icu::RelativeDateTimeFormatter formatter(
            icuLocale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        icu::UnicodeString text;
        if (U_SUCCESS(status)) {
            // "In 0 seconds" would read as the future: the present has a
            // phrase of its own.
            if (unit == UDAT_REL_UNIT_SECOND && count == 0)
                formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
            else
                formatter.formatNumeric(
                    future ? double(count) : -double(count), unit, text, status);
            if (U_SUCCESS(status))
                return fromUnicodeString(text);
        }
    }
    // ICU without data for the locale: the date itself is still meaningful.
    return locale.toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString formattedByteCount(qint64 bytes, const QLocale &locale)
{
    const ByteUnits &units = byteUnitsFor(locale);
    const QString separator = QString::fromUtf8(units.separator);
    const bool negative = bytes < 0;
    // Unsigned, so the most negative count has a magnitude too.
    const quint64 magnitude = negative ? quint64(0) - quint64(bytes) : quint64(bytes);

    QString number;
    QString unit;
    if (magnitude < 1000) {
        number = locale.toString(qulonglong(magnitude));
        const bool singular = magnitude == 1 || (magnitude == 0 && units.zeroIsSingular);
        unit = QString::fromUtf8(singular ? units.byteSingular : units.bytePlural);
    } else {
        // Decimals per unit: none for KB, one for MB and two from GB up.
        static constexpr int kDigits[6] = { 0, 1, 2, 2, 2, 2 };
        int index = 0;
        double value = double(magnitude) / 1000.0;
        double rounded = 0;
        // 1,250,000 bytes start as 1250 KB, which is not below 1000, so the value becomes 1.25 and
        // rounds to 1.3 MB. Rounding works on the unrounded value each time, so errors do not add
        // up. Index 5 is the last unit, and the largest 64-bit magnitude is only about 9.22 EB.
        for (;;) {
            const double scale = std::pow(10.0, kDigits[index]);
            rounded = std::round(value * scale) / scale;
            // 999,999 bytes round to 1000 KB: say 1 MB instead.
            if (rounded < 1000.0 || index == 5)
                break;
            value /= 1000.0;
            ++index;
        }
        // The shortest form drops trailing zeros, so 1.0 prints as "1".
        number = locale.toString(rounded, 'f', QLocale::FloatingPointShortest);
        unit = QString::fromUtf8(units.larger[index]);
    }
    // The number was formatted from the magnitude, so the sign is added here, in the locale's own
    // form.
    if (negative)
        number.prepend(locale.negativeSign());
    return number + separator + unit;
}

QString retentionDaysLabel(int days)
{
    // The listed periods have texts of their own; any other number, zero and negatives included,
    // goes through the general format.
    switch (days) {
    case 3:
        return localizedText(QStringLiteral("settings_retention_days_3"));
    case 30:
        return localizedText(QStringLiteral("settings_retention_days_30"));
    case 60:
        return localizedText(QStringLiteral("settings_retention_days_60"));
    case 90:
        return localizedText(QStringLiteral("settings_retention_days_90"));
    case 180:
        return localizedText(QStringLiteral("settings_retention_days_180"));
    case 360:
        return localizedText(QStringLiteral("settings_retention_days_360"));
    default:
        return localizedFormat(QStringLiteral("settings_retention_days_format"), days);
    }
}
