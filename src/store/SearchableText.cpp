#include "SearchableText.h"

#include "ClipboardItemEntity.h"
#include "UnicodeNormalizers.h"

#include <QStringList>

#include <QChar>
#include <algorithm>
#include <limits>
#include <string>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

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
    case 0xFB00:
        return "ff";
    case 0xFB01:
        return "fi";
    case 0xFB02:
        return "fl";
    case 0xFB03:
        return "ffi";
    case 0xFB04:
        return "ffl";
    case 0xFB05:
    case 0xFB06:
        return "st";
    default:
        return nullptr;
    }
}

// A read-only alias of UTF-16 code units: no copy.
icu::UnicodeString alias(const char16_t *data, qsizetype size)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(data), int32_t(size));
}

// `text` in the given normalization form, in time linear in its length: the
// start that passes the quick check is taken as it stands, and text that is
// already normal is not copied at all (`result` then points at `text`).
// Returns false when ICU cannot do it.
bool normalize(const icu::Normalizer2 *normalizer, const icu::UnicodeString &text,
    icu::UnicodeString &buffer, const icu::UnicodeString *&result)
{
    if (!normalizer)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t normalPrefix = normalizer->spanQuickCheckYes(text, status);
    if (U_FAILURE(status))
        return false;
    if (normalPrefix == text.length()) {
        result = &text;
        return true;
    }
    buffer.setTo(text, 0, normalPrefix);
    normalizer->normalizeSecondAndAppend(buffer, text.tempSubString(normalPrefix), status);
    result = &buffer;
    return U_SUCCESS(status);
}

void appendFolded(std::u16string &out, char32_t c)
{
    if (const char *full = fullFolding(c)) {
        while (*full)
            out.push_back(char16_t(*full++));
        return;
    }
    if (QChar::category(c) == QChar::Mark_NonSpacing && !isKanaVoicingMark(c))
        return;
    const char32_t folded = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(folded)) {
        out.push_back(QChar::highSurrogate(folded));
        out.push_back(QChar::lowSurrogate(folded));
    } else {
        out.push_back(char16_t(folded));
    }
}

// The code point at `src`, which moves past it; half of a surrogate pair
// reads as the replacement character.
char32_t nextCodePoint(const char16_t *&src, const char16_t *end)
{
    const char32_t c = *src++;
    if (QChar::isHighSurrogate(c) && src < end && QChar::isLowSurrogate(*src))
        return QChar::surrogateToUcs4(char16_t(c), *src++);
    return QChar::isSurrogate(c) ? char32_t(QChar::ReplacementCharacter) : c;
}

QString toQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The same folding through QString's own normalization, for texts ICU
// cannot take (hundreds of millions of characters).
QString foldWithQt(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    std::u16string out;
    out.reserve(size_t(decomposed.size()));
    const char16_t *src = reinterpret_cast<const char16_t *>(decomposed.utf16());
    const char16_t *const end = src + decomposed.size();
    while (src < end)
        appendFolded(out, nextCodePoint(src, end));
    return QString(reinterpret_cast<const QChar *>(out.data()), qsizetype(out.size()))
        .normalized(QString::NormalizationForm_C);
}

// Whether the text is plain ASCII, whose folding is lower-casing.
bool isPlainAscii(QStringView text)
{
    return std::all_of(
        text.utf16(), text.utf16() + text.size(), [](char16_t c) { return c < 0x80; });
}

// Plain ASCII text lower-cased into `dst` (UTF-16 or UTF-8 code units, one
// per character).
template <typename Unit> void lowerAsciiInto(QStringView text, Unit *dst)
{
    const char16_t *data = text.utf16();
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char16_t c = data[k];
        dst[k] = Unit((c >= 'A' && c <= 'Z') ? c + 32 : c);
    }
}

bool isHangulSyllable(char32_t c)
{
    return c >= 0xAC00 && c <= 0xD7A3;
}

// One pass over the text, character by character: each is taken apart into
// its canonical decomposition (so that a capital with its accent, İ or Å,
// folds as its base letter and the accent is a separate mark), folded, and
// the whole composed again at the end. A character that folding leaves as it
// is stays as it stands (composing would give it back anyway), so Korean and
// Japanese text, and text already folded, pass through the composition's
// quick check without work.
QString foldNonAscii(QStringView text)
{
    const icu::Normalizer2 *nfd = UnicodeNormalizers::nfd();
    const icu::Normalizer2 *nfc = UnicodeNormalizers::nfc();
    // The output can be longer than the text (a character decomposes into
    // up to four); ICU takes at most 2^31 code units.
    if (!nfd || !nfc || text.size() > std::numeric_limits<int32_t>::max() / 8)
        return foldWithQt(text);
    std::u16string out;
    out.reserve(size_t(text.size()) + 16);
    std::u16string piece;
    icu::UnicodeString decomposition;
    const char16_t *src = text.utf16();
    const char16_t *const end = src + text.size();
    while (src < end) {
        const char16_t *const start = src;
        const char16_t unit = *src;
        if (unit < 0x80) {
            out.push_back((unit >= 'A' && unit <= 'Z') ? char16_t(unit + 32) : unit);
            ++src;
            continue;
        }
        // Nothing in a Hangul syllable folds; composing keeps it whole (or
        // joins a final consonant that follows it, as from its jamo).
        if (isHangulSyllable(unit)) {
            out.push_back(unit);
            ++src;
            continue;
        }
        const char32_t c = nextCodePoint(src, end);
        if (!nfd->getDecomposition(UChar32(c), decomposition)) {
            appendFolded(out, c);
            continue;
        }
        piece.clear();
        for (int32_t i = 0; i < decomposition.length();) {
            const UChar32 part = decomposition.char32At(i);
            i += U16_LENGTH(part);
            appendFolded(piece, char32_t(part));
        }
        const bool unchanged = piece.size() == size_t(decomposition.length())
            && std::equal(piece.begin(), piece.end(),
                reinterpret_cast<const char16_t *>(decomposition.getBuffer()));
        if (unchanged)
            out.append(start, src);
        else
            out.append(piece);
    }
    // Compose (and put kept combining marks in their canonical order).
    const icu::UnicodeString folded = alias(out.data(), qsizetype(out.size()));
    icu::UnicodeString composedBuffer;
    const icu::UnicodeString *composed = nullptr;
    if (!normalize(nfc, folded, composedBuffer, composed))
        return foldWithQt(text);
    return toQString(*composed);
}

} // namespace

QString foldedForSearch(QStringView text)
{
    if (!isPlainAscii(text))
        return foldNonAscii(text);
    QString out(text.size(), Qt::Uninitialized);
    lowerAsciiInto(text, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

bool isSearchWhitespace(char32_t c)
{
    return QChar::isSpace(c);
}

namespace {

void appendPresent(QStringList &parts, const std::optional<QString> &value)
{
    if (value)
        parts.append(*value);
}

QStringList searchableParts(const SearchableFields &fields, const std::optional<QString> &appName)
{
    QStringList parts;
    appendPresent(parts, fields.textContent);
    appendPresent(parts, fields.linkURL);
    appendPresent(parts, fields.linkTitle);
    appendPresent(parts, fields.linkDescription);
    appendPresent(parts, fields.filePath);
    appendPresent(parts, appName);
    if (const auto urls = ClipboardItemEntity::decodeFileURLs(fields.fileURLs)) {
        for (const QUrl &url : *urls) {
            parts.append(url.path());
            parts.append(url.fileName());
        }
    }
    return parts;
}

} // namespace

QString searchableText(const SearchableFields &fields, const std::optional<QString> &appName)
{
    const QStringList parts = searchableParts(fields, appName);
    // One part (the common case of a text entry) is handed on as it is:
    // a long text is not copied.
    return parts.size() == 1 ? parts.first() : parts.join(QLatin1Char(' '));
}

QString searchableOwnText(const SearchableFields &fields)
{
    return searchableText(fields, std::nullopt);
}

QStringList searchableOwnParts(const SearchableFields &fields)
{
    return searchableParts(fields, std::nullopt);
}

QByteArray foldedSearchTextStart(const SearchableFields &fields)
{
    const QString text = searchableOwnText(fields);
    QByteArray folded;
    // Short texts at once; a long one a piece at a time until the start is
    // folded.
    constexpr qsizetype kPiece = 16 * 1024;
    if (text.size() <= kPiece) {
        folded = foldedForSearchUtf8(text);
    } else {
        FoldingStream stream;
        qsizetype at = 0;
        while (at < text.size() && folded.size() <= kStoredFoldedTextBytes) {
            stream.add(QStringView(text).mid(at, kPiece), folded);
            at += kPiece;
        }
        if (at >= text.size())
            stream.finish(folded);
    }
    folded.truncate(utf8PrefixLength(folded, kStoredFoldedTextBytes));
    return folded;
}

qsizetype utf8PrefixLength(QByteArrayView utf8, qsizetype limit)
{
    if (utf8.size() <= limit)
        return utf8.size();
    qsizetype length = limit;
    while (length > 0 && (quint8(utf8[length]) & 0xC0) == 0x80)
        --length; // not inside a multi-byte character
    return length;
}

namespace {

// Whether folding never joins `c` to what comes before it: cutting a text
// right before it and folding both sides apart gives the folding of the
// whole. A starter that no canonical composition reaches back from, that
// has no decomposition and that folding leaves as it is.
bool isFoldingBoundary(char16_t c)
{
    if (c < 0x80 || isHangulSyllable(c))
        return true;
    if (QChar::isSurrogate(c) || QChar::category(c) == QChar::Mark_NonSpacing || fullFolding(c)
        || QChar::toCaseFolded(char32_t(c)) != c)
        return false;
    const icu::Normalizer2 *nfc = UnicodeNormalizers::nfc();
    const icu::Normalizer2 *nfd = UnicodeNormalizers::nfd();
    if (!nfc || !nfd)
        return false;
    icu::UnicodeString decomposition;
    return nfc->hasBoundaryBefore(UChar32(c)) && !nfd->getDecomposition(UChar32(c), decomposition);
}

bool isAsciiBytes(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return quint8(c) < 0x80; });
}

} // namespace

void FoldingStream::add(QStringView text, QByteArray &out)
{
    const qsizetype known = m_pending.size();
    m_pending.append(text);
    // The last boundary among the new characters (and the one before them,
    // which may now have a character after it); a long search back is not
    // repeated for every piece.
    const qsizetype from = std::max<qsizetype>(1, known - 1);
    const auto *data = reinterpret_cast<const char16_t *>(m_pending.utf16());
    for (qsizetype i = m_pending.size() - 1; i >= from; --i) {
        if (isFoldingBoundary(data[i])) {
            out += foldedForSearchUtf8(QStringView(m_pending).first(i));
            m_pending.remove(0, i);
            return;
        }
    }
}

void FoldingStream::addUtf8(QByteArrayView utf8, QByteArray &out)
{
    if (m_pending.isEmpty() && isAsciiBytes(utf8)) {
        // Plain ASCII folds to its lower case, byte by byte; no mark that
        // may follow in the next piece joins an ASCII letter once folded
        // (those that would are dropped).
        const qsizetype start = out.size();
        out.append(utf8.data(), utf8.size());
        char *dst = out.data() + start;
        for (qsizetype k = 0; k < utf8.size(); ++k) {
            if (dst[k] >= 'A' && dst[k] <= 'Z')
                dst[k] = char(dst[k] + 32);
        }
        return;
    }
    add(QString::fromUtf8(utf8), out);
}

void FoldingStream::finish(QByteArray &out)
{
    if (!m_pending.isEmpty())
        out += foldedForSearchUtf8(m_pending);
    m_pending.clear();
}

qsizetype approximateSearchableLength(const SearchableFields &fields)
{
    qsizetype length = 0;
    for (const auto *field : { &fields.textContent, &fields.linkURL, &fields.linkTitle,
             &fields.linkDescription, &fields.filePath }) {
        if (*field)
            length += (*field)->size() + 1;
    }
    if (fields.fileURLs)
        length += fields.fileURLs->size() * 2;
    return length;
}

QByteArray foldedForSearchUtf8(QStringView text)
{
    if (!isPlainAscii(text))
        return foldNonAscii(text).toUtf8();
    // Lower-cased straight into its UTF-8 bytes, without the folded copy in
    // UTF-16 (twice the size) on the way.
    QByteArray out(text.size(), Qt::Uninitialized);
    lowerAsciiInto(text, out.data());
    return out;
}
