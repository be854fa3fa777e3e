#include "HistorySearcher.h"

#include "ByteSearch.h"

#include <algorithm>

namespace {

bool containsBytes(const char *text, size_t size, const QByteArray &needle)
{
    return findBytes(text, size, needle.constData(), size_t(needle.size())) != nullptr;
}

// A match inside UTF-16 text counts only at a code-unit boundary.
bool containsWide(const char *text, size_t size, const QByteArray &needle)
{
    const char *start = text;
    const char *end = start + size;
    const char *from = start;
    while (from < end) {
        const char *hit
            = findBytes(from, size_t(end - from), needle.constData(), size_t(needle.size()));
        if (!hit)
            return false;
        const char *at = static_cast<const char *>(hit);
        if ((at - start) % 2 == 0)
            return true;
        from = at + 1;
    }
    return false;
}

} // namespace

// Here when each word of `previous` lies inside the word at its place in
// `next`, as when typing on. One look per word, so a long pasted query costs
// its length.
bool HistorySearcher::refines(const QStringList &previous, const QStringList &next)
{
    if (next.size() < previous.size())
        return false;
    for (qsizetype i = 0; i < previous.size(); ++i) {
        if (!next[i].contains(previous[i]))
            return false;
    }
    return true;
}

bool HistorySearcher::passes(const HistoryEntry &entry, const ClipboardFilter &filter) const
{
    switch (filter.kind()) {
    case ClipboardFilter::Kind::allItems:
        return true;
    case ClipboardFilter::Kind::bookmarked:
        return entry.bookmarked;
    case ClipboardFilter::Kind::type:
        return entry.type == quint8(filter.itemType());
    case ClipboardFilter::Kind::app:
        return entry.app >= 0 && m_counts.bundleId(entry.app) == filter.bundleId();
    }
    return false;
}

bool HistorySearcher::entryContains(int slot, const Token &token) const
{
    const HistoryEntry &entry = m_texts.entry(slot);
    if (entry.app >= 0 && token.inApp[size_t(entry.app)])
        return true;
    if (!entry.hasText)
        return false;
    const char *text = m_texts.textData(entry);
    if (entry.wide ? containsWide(text, entry.textLength, token.utf16)
                   : containsBytes(text, entry.textLength, token.utf8))
        return true;
    return entry.longText && longTextContains(slot, token);
}

bool HistorySearcher::longTextContains(int slot, const Token &token) const
{
    if (!m_longTextContains)
        return false;
    switch (m_longTextContains(slot, token.utf8)) {
    case LongTextAnswer::found:
        return true;
    case LongTextAnswer::absent:
        return false;
    case LongTextAnswer::pending:
        m_pending = true;
        return false;
    }
    return false;
}

// One pass over all texts instead of one search per entry.
void HistorySearcher::scanArena(const HistoryTextStore::Arena &arena, bool wide,
    const QByteArray &needle, std::vector<char> &hits) const
{
    if (arena.starts.empty() || needle.isEmpty())
        return;
    const char *base = arena.bytes.data();
    const size_t size = arena.bytes.size();
    size_t from = 0;
    while (from < size) {
        const char *hit
            = findBytes(base + from, size - from, needle.constData(), size_t(needle.size()));
        if (!hit)
            return;
        const size_t at = size_t(static_cast<const char *>(hit) - base);
        // The text the hit starts in.
        const auto next = std::upper_bound(arena.starts.begin(), arena.starts.end(), quint64(at));
        const size_t index = size_t(next - arena.starts.begin()) - 1;
        const size_t nextStart = next == arena.starts.end() ? size : *next;
        const int slot = arena.owners[index];
        if (slot >= 0) {
            const HistoryEntry &entry = m_texts.entry(slot);
            const size_t end = entry.textOffset + entry.textLength;
            if (wide && (at - entry.textOffset) % 2 != 0) {
                from = at + 1; // not on a character boundary
                continue;
            }
            if (at + size_t(needle.size()) <= end)
                hits[size_t(slot)] = 1;
        }
        from = nextStart; // one hit per text is enough
    }
}

HistorySearcher::Result HistorySearcher::search(const ClipboardFilter &filter, int limit,
    const QStringList &tokenTexts, std::optional<qint64> cutoffTime, quint64 generation,
    PageCache &state) const
{
    m_pending = false;
    std::vector<Token> tokens;
    tokens.reserve(size_t(tokenTexts.size()));
    for (const QString &text : tokenTexts) {
        Token token;
        token.utf8 = text.toUtf8();
        token.utf16 = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        token.inApp.resize(m_counts.slotCount());
        for (size_t a = 0; a < token.inApp.size(); ++a)
            token.inApp[a] = m_counts.hasApp(int(a)) && m_counts.foldedName(int(a)).contains(text);
        tokens.push_back(std::move(token));
    }
    auto matchesTokens = [&](int slot, size_t firstToken) {
        for (size_t t = firstToken; t < tokens.size(); ++t) {
            if (!entryContains(slot, tokens[t]))
                return false;
        }
        return true;
    };

    const bool expires = cutoffTime.has_value();
    const qint64 cutoff = expires ? *cutoffTime : 0;
    // An expired entry is never listed: its text need not be searched.
    auto expired = [&](const HistoryEntry &entry) {
        return expires && !entry.bookmarked && entry.timestamp < cutoff;
    };

    // The remembered matches serve while they cover every entry the cut-off
    // keeps (the clock only moves it later; a longer retention earlier).
    const bool covers = !state.searchedCutoff || (expires && cutoff >= *state.searchedCutoff);
    const bool sameBase
        = state.valid && state.generation == generation && state.filter == filter && covers;
    if (sameBase && state.tokens == tokenTexts) {
        // Load more, a new cut-off: no search at all (and what was pending
        // still is: its answer changes the generation).
    } else if (sameBase && refines(state.tokens, tokenTexts)) {
        // The next keystroke: only the previous matches can still match.
        // Those that were missing for a pending answer still are.
        std::vector<int> narrowed;
        narrowed.reserve(state.matches.size());
        for (int slot : state.matches) {
            const HistoryEntry &entry = m_texts.entry(slot);
            if (!expired(entry) && matchesTokens(slot, 0))
                narrowed.push_back(slot);
        }
        state.matches = std::move(narrowed);
        if (expires)
            state.searchedCutoff = cutoff;
        state.pending = state.pending || m_pending;
    } else if (tokens.empty()) {
        state.pending = false;
        state.matches.clear();
        state.searchedCutoff.reset();
        for (int slot : m_texts.order()) {
            if (passes(m_texts.entry(slot), filter))
                state.matches.push_back(slot);
        }
    } else {
        // The longest word is likely the rarest: find it in one pass over all
        // texts, then test the other words on those entries only.
        size_t first = 0;
        for (size_t t = 1; t < tokens.size(); ++t) {
            if (tokens[t].utf16.size() > tokens[first].utf16.size())
                first = t;
        }
        std::swap(tokens[0], tokens[first]);
        // The entries the filter and the cut-off keep. When their texts are a
        // small part of all texts (most of the history expired or filtered
        // out), each is searched on its own; otherwise one pass over all texts
        // is quicker.
        std::vector<int> candidates;
        size_t candidateBytes = 0;
        for (int slot : m_texts.order()) {
            const HistoryEntry &entry = m_texts.entry(slot);
            if (passes(entry, filter) && !expired(entry)) {
                candidates.push_back(slot);
                candidateBytes += entry.textLength;
            }
        }
        state.matches.clear();
        state.searchedCutoff = expires ? std::optional<qint64>(cutoff) : std::nullopt;
        if (candidateBytes * 4 < m_texts.arenaBytes()) {
            for (int slot : candidates) {
                if (matchesTokens(slot, 0))
                    state.matches.push_back(slot);
            }
        } else {
            std::vector<char> hits(m_texts.slotCount(), 0);
            scanArena(m_texts.arena(false), false, tokens[0].utf8, hits);
            scanArena(m_texts.arena(true), true, tokens[0].utf16, hits);
            for (int slot : candidates) {
                const HistoryEntry &entry = m_texts.entry(slot);
                if (!hits[size_t(slot)] && !(entry.app >= 0 && tokens[0].inApp[size_t(entry.app)])
                    && !(entry.longText && longTextContains(slot, tokens[0])))
                    continue;
                if (matchesTokens(slot, 1))
                    state.matches.push_back(slot);
            }
        }
        state.pending = m_pending;
    }
    state.valid = true;
    state.generation = generation;
    state.filter = filter;
    state.tokens = tokenTexts;

    Result result;
    const int pageLimit = qMax(0, limit);
    for (int slot : state.matches) {
        if (expired(m_texts.entry(slot)))
            continue;
        ++result.totalCount;
        if (int(result.listed.size()) < pageLimit)
            result.listed.push_back(slot);
    }
    return result;
}
