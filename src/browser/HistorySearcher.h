#pragma once

#include "ClipboardFilter.h"
#include "HistoryCounts.h"
#include "HistoryTextStore.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The search of the history's folded texts: from the entries, their texts
// and the applications' names, the slots a filter, a query's words and an
// expiry cut-off keep, in the history's order, and how many there are. It
// reads nothing but what it is given (no store, no event loop).
//
// An entry is found when every word is in its folded text or in its
// application's folded name. Of a long text the arena holds only the start;
// the rest is asked of the caller (LongTextSearch), who may answer "not
// known yet" and search it elsewhere: the entry then counts as not found,
// and the search says it is pending.
class HistorySearcher
{
public:
    // What a search remembers, so that the next keystroke that only narrows
    // the query searches only the previous matches, and loading more or a
    // new cut-off needs no search at all.
    struct PageCache
    {
        quint64 generation = 0;
        bool valid = false;
        ClipboardFilter filter;
        QStringList tokens;
        // Slots, in order. Entries expired at searchedCutoff (ms since the
        // epoch) were not searched and are missing; without it, none.
        std::vector<int> matches;
        std::optional<qint64> searchedCutoff;
        // Whether the rest of a very long text (past what the index keeps)
        // is searched on a worker instead of at once: a window's keystroke
        // never waits for it. Such an entry counts as not found until the
        // answer is back; a change of the history follows.
        bool deferLongTexts = false;
        // Such an answer was not back when the matches were found (or
        // narrowed from matches that lacked one): entries may be missing
        // until it is, and a window does not say "no results" meanwhile.
        bool pending = false;
    };
    struct Result
    {
        std::vector<int> listed; // the first slots, up to the limit
        int totalCount = 0;
    };
    // Whether the part of a long entry's text past its start in the arena
    // holds the word (folded, UTF-8), or that this is not known yet.
    enum class LongTextAnswer { found, absent, pending };
    using LongTextSearch = std::function<LongTextAnswer(int slot, const QByteArray &word)>;

    // The order of `texts` must be settled.
    HistorySearcher(
        const HistoryTextStore &texts, const HistoryCounts &counts, LongTextSearch longTextContains)
        : m_texts(texts)
        , m_counts(counts)
        , m_longTextContains(std::move(longTextContains))
    {
    }

    // The entries of the filter holding every word of `tokens` (folded, as
    // searchTokens makes them) that have not expired at `cutoff` (ms since
    // the epoch; bookmarked entries never expire), newest first: the first
    // `limit` and the total. `generation` names the state of the history;
    // `cache` is reused while it stays the same.
    [[nodiscard]] Result search(const ClipboardFilter &filter, int limit, const QStringList &tokens,
        std::optional<qint64> cutoff, quint64 generation, PageCache &cache) const;

    // Whether whatever matches the words `next` also matched `previous`.
    [[nodiscard]] static bool refines(const QStringList &previous, const QStringList &next);

private:
    struct Token
    {
        QByteArray utf8;
        QByteArray utf16;
        std::vector<char> inApp; // per app slot: the application's name holds it
    };

    [[nodiscard]] bool passes(const HistoryEntry &entry, const ClipboardFilter &filter) const;
    [[nodiscard]] bool entryContains(int slot, const Token &token) const;
    [[nodiscard]] bool longTextContains(int slot, const Token &token) const;
    // Marks in `hits` (by slot) every entry of the arena whose text holds
    // the needle.
    void scanArena(const HistoryTextStore::Arena &arena, bool wide, const QByteArray &needle,
        std::vector<char> &hits) const;

    const HistoryTextStore &m_texts;
    const HistoryCounts &m_counts;
    LongTextSearch m_longTextContains;
    // A long text's answer was pending during the current search.
    mutable bool m_pending = false;
};
