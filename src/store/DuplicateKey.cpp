/*
 * Reduces an entry's content to a key text and that text to a 64-bit digest, so that equal content
 * can be looked up by number before it is compared in full. The digest is taken over the NFC form,
 * and two keys are equal when their types match and their NFC forms do, so equal keys of one type
 * have equal digests. The reverse does not hold: different texts can share a digest, which
 * therefore only narrows the candidates, and operator== decides.
 */
#include "DuplicateKey.h"

#include "UnicodeNormalizers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <cstring>
#include <limits>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace {

constexpr quint64 kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr quint64 kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr quint64 kPrime3 = 0x165667B19E3779F9ULL;
constexpr quint64 kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr quint64 kPrime5 = 0x27D4EB2F165667C5ULL;

// r must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
constexpr quint64 rotl(quint64 x, int r)
{
    return (x << r) | (x >> (64 - r));
}

quint64 round(quint64 acc, quint64 input)
{
    acc += input * kPrime2;
    acc = rotl(acc, 31);
    return acc * kPrime1;
}

quint64 mergeRound(quint64 acc, quint64 lane)
{
    acc ^= round(0, lane);
    return acc * kPrime1 + kPrime4;
}

// Copied with memcpy because p need not be aligned for a 64-bit read.
quint64 read64(const uchar *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

quint32 read32(const uchar *p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

// A four-lane 64-bit hash over bytes (the well-known xxHash64 layout):
// fast over long texts and fixed for ever, since stores keep its values.
quint64 hash64(const uchar *p, size_t length)
{
    const uchar *const end = p + length;
    quint64 h;
    if (length >= 32) {
        // The lanes start as for seed 0, and unsigned wrap-around is intended throughout. For 70
        // bytes the limit is offset 38, so the loop runs at 0 and 32 and stops at 64; the 6 bytes
        // left are taken as one 4-byte word and two single bytes.
        quint64 v1 = kPrime1 + kPrime2, v2 = kPrime2, v3 = 0, v4 = 0 - kPrime1;
        const uchar *const limit = end - 32;
        do {
            v1 = round(v1, read64(p));
            v2 = round(v2, read64(p + 8));
            v3 = round(v3, read64(p + 16));
            v4 = round(v4, read64(p + 24));
            p += 32;
        } while (p <= limit);
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = mergeRound(h, v1);
        h = mergeRound(h, v2);
        h = mergeRound(h, v3);
        h = mergeRound(h, v4);
    } else {
        h = kPrime5;
    }
    h += quint64(length);
    for (; p + 8 <= end; p += 8) {
        h ^= round(0, read64(p));
        h = rotl(h, 27) * kPrime1 + kPrime4;
    }
    if (p + 4 <= end) {
        h ^= quint64(read32(p)) * kPrime1;
        h = rotl(h, 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p) {
        h ^= quint64(*p) * kPrime5;
        h = rotl(h, 11) * kPrime1;
    }
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

} // namespace

QString canonicalText(const QString &text)
{
    const icu::Normalizer2 *normalizer = UnicodeNormalizers::nfc();
    if (!normalizer || text.isEmpty())
        return text.normalized(QString::NormalizationForm_C);
    if (text.size() > std::numeric_limits<int32_t>::max())
        return text.normalized(QString::NormalizationForm_C);
    UErrorCode status = U_ZERO_ERROR;
    // Read-only alias of the text's own UTF-16: no copy unless it changes.
    const icu::UnicodeString source(
        false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    // Length of the leading part that is certainly NFC already. For "cafe" followed by U+0301 it
    // is 3, because the accent may still combine with the "e"; only that tail is normalised and
    // appended to "caf".
    const int32_t canonicalPrefix = normalizer->spanQuickCheckYes(source, status);
    if (U_FAILURE(status))
        return text.normalized(QString::NormalizationForm_C);
    if (canonicalPrefix == source.length())
        return text;
    icu::UnicodeString result(source, 0, canonicalPrefix);
    normalizer->normalizeSecondAndAppend(result, source.tempSubString(canonicalPrefix), status);
    if (U_FAILURE(status))
        return text.normalized(QString::NormalizationForm_C);
    return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
}

qint64 contentDigest(const QString &canonical)
{
    return qint64(
        hash64(reinterpret_cast<const uchar *>(canonical.utf16()), size_t(canonical.size()) * 2));
}

qint64 duplicateKeyDigest(const QString &keyText)
{
    return contentDigest(canonicalText(keyText));
}

const QString &DuplicateKey::canonicalText() const
{
    // Computed at the first call and kept, so text must not change afterwards. The leading ::
    // picks the free function; without it the name would find this method.
    if (!m_canonical)
        m_canonical = ::canonicalText(text);
    return *m_canonical;
}

bool operator==(const DuplicateKey &a, const DuplicateKey &b)
{
    if (a.type != b.type)
        return false;
    // Identical texts need no normalising, which spares long texts the cost.
    if (a.text == b.text)
        return true;
    // Canonical forms never differ in length by much more than the texts
    // do, but they can: only the forms themselves decide.
    return a.canonicalText() == b.canonicalText();
}

QString duplicateKeyText(const QString &type, const std::optional<QString> &textContent,
    const std::optional<QString> &filePath, const std::optional<QByteArray> &fileURLs)
{
    using ItemType = ClipboardItemEntity::ItemType;
    // An unknown type string is keyed as text.
    const ItemType itemType
        = ClipboardItemEntity::itemTypeFromRawValue(type).value_or(ItemType::text);
    switch (itemType) {
    case ItemType::text:
    case ItemType::link:
        return textContent.value_or(QString());
    case ItemType::file: {
        // Several files are one selection: the key is the whole list of
        // paths (as a JSON array, which no single absolute path can equal),
        // not their common folder.
        const std::optional<QList<QUrl>> urls = ClipboardItemEntity::decodeFileURLs(fileURLs);
        if (urls && urls->size() > 1) {
            // The paths keep their order, so the same files selected in another order give another
            // key. They are fully decoded, so "%20" and a space in an address count as the same.
            QJsonArray paths;
            for (const QUrl &url : *urls)
                paths.append(url.path(QUrl::FullyDecoded));
            return QString::fromUtf8(QJsonDocument(paths).toJson(QJsonDocument::Compact));
        }
        return fileDisplayPath(urls, filePath);
    }
    // Images have no key text.
    case ItemType::image:
        break;
    }
    return {};
}
