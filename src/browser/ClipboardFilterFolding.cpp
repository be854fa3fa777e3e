#include "ClipboardFilterFolding.h"

#include <QChar>
#include <QList>

namespace {

bool isKanaVoicingMark(char32_t c)
{
    return c == 0x3099 || c == 0x309A;
}

// Full case foldings that the simple folding of QString leaves out, for the
// characters a Latin-script user types or copies.
const char *fullFolding(char32_t c)
{
    switch (c) {
    case 0x00DF: // ß
    case 0x1E9E: // ẞ
        return "ss";
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB05:
    case 0xFB06: return "st";
    default: return nullptr;
    }
}

QString foldNonAscii(QStringView text)
{
    // Decompose first, so that a capital with its accent (İ, Å) folds as its
    // base letter and the accent is a separate mark.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    const auto codePoints = QStringView(decomposed).toUcs4();
    for (const char32_t c : codePoints) {
        if (c < 0x80) {
            out.append(QChar(c >= 'A' && c <= 'Z' ? c + 32 : c));
            continue;
        }
        if (const char *full = fullFolding(c)) {
            out.append(QLatin1String(full));
            continue;
        }
        if (QChar::category(c) == QChar::Mark_NonSpacing && !isKanaVoicingMark(c))
            continue;
        const char32_t folded = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(folded)) {
            out.append(QChar(QChar::highSurrogate(folded)));
            out.append(QChar(QChar::lowSurrogate(folded)));
        } else {
            out.append(QChar(char16_t(folded)));
        }
    }
    // Compose again: Hangul syllables and voiced kana come back whole.
    return out.normalized(QString::NormalizationForm_C);
}

} // namespace

QString foldedForSearch(QStringView text)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && data[i] < 0x80)
        ++i;
    if (i == size) {
        // Plain ASCII: folding is lower-casing.
        QString out(size, Qt::Uninitialized);
        char16_t *dst = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype k = 0; k < size; ++k) {
            const char16_t c = data[k];
            dst[k] = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
        }
        return out;
    }
    return foldNonAscii(text);
}

bool isSearchWhitespace(char32_t c)
{
    return QChar::isSpace(c);
}
