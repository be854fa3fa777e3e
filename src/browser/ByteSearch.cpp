/*
 * Finds a byte string in a text. findBytes settles empty, overlong and one-byte needles itself and
 * passes the rest to a routine chosen once for the processor. AVX2 blocks leave their remainder to
 * SSE2 blocks, and these leave theirs to a scalar search, so each stage starts at the first
 * position not yet tested.
 */
#include "ByteSearch.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORA_BYTE_SEARCH_X86 1
#include <immintrin.h>
#endif

namespace {

// Candidates by the needle's first byte, then the rest compared.
const char *findScalar(const char *text, size_t size, const char *needle, size_t needleSize)
{
    if (needleSize > size)
        return nullptr;
    const char *p = text;
    // The check above keeps this subtraction from wrapping. With size 10 and needleSize 4 the last
    // start is offset 6.
    const char *last = text + (size - needleSize); // the last possible start
    while (p <= last) {
        p = static_cast<const char *>(std::memchr(p, needle[0], size_t(last - p) + 1));
        if (!p)
            return nullptr;
        if (std::memcmp(p + 1, needle + 1, needleSize - 1) == 0)
            return p;
        ++p;
    }
    return nullptr;
}

#ifdef VELMORA_BYTE_SEARCH_X86

// Positions i where text[i] is the needle's first byte and
// text[i + needleSize - 1] its last, a block at a time; each candidate is
// compared in full. Whatever the blocks leave at the end is searched scalar.
const char *findSse2(const char *text, size_t size, const char *needle, size_t needleSize)
{
    const size_t span = needleSize - 1;
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i lastByte = _mm_set1_epi8(needle[span]);
    size_t i = 0;
    // The second load ends at i + span + 16, which must not pass the end of the text. A needle of
    // 4 bytes has span 3, so a block needs 19 bytes.
    for (; i + span + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + span));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte))));
        // Bits are taken from the lowest up, so the first full match is the leftmost. Clearing the
        // lowest bit turns binary 1010 into 1000.
        while (mask) {
            const unsigned bit = unsigned(__builtin_ctz(mask));
            // Both end bytes already match, so only the bytes between them are compared; a
            // two-byte needle has none, and memcmp of zero bytes reports equality.
            if (std::memcmp(text + i + bit + 1, needle + 1, span - 1) == 0)
                return text + i + bit;
            mask &= mask - 1;
        }
    }
    return findScalar(text + i, size - i, needle, needleSize);
}

// The attribute allows AVX2 instructions in this function alone, so it may be called only after
// the processor check in chooseFinder.
__attribute__((target("avx2"))) const char *findAvx2(
    const char *text, size_t size, const char *needle, size_t needleSize)
{
    const size_t span = needleSize - 1;
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i lastByte = _mm256_set1_epi8(needle[span]);
    size_t i = 0;
    for (; i + span + 32 <= size; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i + span));
        unsigned mask = unsigned(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, lastByte))));
        while (mask) {
            const unsigned bit = unsigned(__builtin_ctz(mask));
            if (std::memcmp(text + i + bit + 1, needle + 1, span - 1) == 0)
                return text + i + bit;
            mask &= mask - 1;
        }
    }
    return findSse2(text + i, size - i, needle, needleSize);
}

using Finder = const char *(*)(const char *, size_t, const char *, size_t);

Finder chooseFinder()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? findAvx2 : findSse2;
}

#endif

} // namespace

const char *findBytes(const char *text, size_t size, const char *needle, size_t needleSize)
{
    if (needleSize == 0)
        return text;
    if (needleSize > size)
        return nullptr;
    // The vector routines need at least two bytes: with one, span would be 0 and span - 1 would
    // wrap.
    if (needleSize == 1)
        return static_cast<const char *>(std::memchr(text, needle[0], size));
#ifdef VELMORA_BYTE_SEARCH_X86
    // Initialized on the first call that gets here, which C++ makes thread-safe; later calls reuse
    // the choice.
    static const Finder finder = chooseFinder();
    return finder(text, size, needle, needleSize);
#else
    return static_cast<const char *>(memmem(text, size, needle, needleSize));
#endif
}
