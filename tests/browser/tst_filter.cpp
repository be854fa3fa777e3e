// The history filter value, the filtering function, the search folding and
// the type names.
#include "ClipboardFilter.h"
#include "ClipboardFilterFolding.h"
#include "Localization.h"
#include "SourceAppInfoEntity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <memory>
#include <vector>

using ItemType = ClipboardItemEntity::ItemType;
using Kind = ClipboardFilter::Kind;

// Lets the optional sub-type travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(std::optional<TextSubType>)

namespace {

// Unmanaged entries and applications, released with the fixture.
class Entries
{
public:
    // Builds an entry from the few properties the filters look at. A null text leaves the entry
    // without text, while an empty but non-null one is stored; an invalid timestamp leaves the
    // entry's own. The returned pointer stays valid when more entries are added, because the
    // vector moves only the owning pointers.
    ClipboardItemEntity *add(ItemType type, const QString &text = {}, bool bookmarked = false,
        SourceAppInfoEntity *app = nullptr, const QDateTime &timestamp = {})
    {
        auto &item = m_items.emplace_back(std::make_unique<ClipboardItemEntity>(type));
        if (!text.isNull())
            item->setTextContent(text);
        item->setIsBookmarked(bookmarked);
        if (app)
            item->setSourceAppInfo(app);
        if (timestamp.isValid())
            item->setTimestamp(timestamp);
        m_list.append(item.get());
        return item.get();
    }
    // Creates an application to hand to add(). With no name given, the application is known by its
    // id alone.
    SourceAppInfoEntity *app(
        const QString &bundleId, const std::optional<QString> &name = std::nullopt)
    {
        return m_apps
            .emplace_back(std::make_unique<SourceAppInfoEntity>(
                bundleId, name, std::nullopt, QDateTime::currentDateTime()))
            .get();
    }
    const QList<ClipboardItemEntity *> &list() const { return m_list; }

private:
    // Applications outlive the entries that point at them.
    std::vector<std::unique_ptr<SourceAppInfoEntity>> m_apps;
    std::vector<std::unique_ptr<ClipboardItemEntity>> m_items;
    // The same entries as plain pointers in the order they were added. It owns nothing and is what
    // the filter functions receive.
    QList<ClipboardItemEntity *> m_list;
};

QStringList texts(const QList<ClipboardItemEntity *> &items)
{
    QStringList list;
    for (const ClipboardItemEntity *item : items)
        list.append(item->textContent().value_or(QStringLiteral("<none>")));
    return list;
}

// Follows the steps of a search without any entries: the query is split into folded tokens, the
// text is folded the same way, and each token has to occur somewhere in it.
bool searchFinds(const QString &text, const QString &query)
{
    const QStringList tokens = searchTokens(query);
    return containsAllTokens(foldedForSearch(text), tokens);
}

} // namespace

// The value, folding and label tests take their cases from the _data tables. The tests on lists of
// entries build their own Entries object, so nothing carries over from one row or test to the
// next.
class FilterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void equalityHashingAndId_data();
    void equalityHashingAndId();
    void idsRoundTrip();
    void snapshotFilters_data();
    void snapshotFilters();
    void snapshotCutoffEdge();
    void snapshotPageAndTotal();
    void unknownStoredTypeCountsAsText();
    void searchTokens_data();
    void searchTokens();
    void folding_data();
    void folding();
    void foldedText_data();
    void foldedText();
    void longTextFoldsLikeItsParts();
    void foldingInPieces_data();
    void foldingInPieces();
    void searchableTextFields();
    void searchFindsAppNameAndFileNames();
    void clearableItemsAndStaleAppFilter();
    void typeNamesAndLabels_data();
    void typeNamesAndLabels();
};

void FilterTest::equalityHashingAndId_data()
{
    QTest::addColumn<ClipboardFilter>("a");
    QTest::addColumn<ClipboardFilter>("b");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<QString>("idOfA");
    const QString link = QStringLiteral("link");
    QTest::newRow("all") << ClipboardFilter::allItems() << ClipboardFilter() << true << "all";
    QTest::newRow("bookmarked") << ClipboardFilter::bookmarked() << ClipboardFilter::bookmarked()
                                << true << "bookmarked";
    QTest::newRow("same type") << ClipboardFilter::type(ItemType::link)
                               << ClipboardFilter::type(ItemType::link) << true << "type-link";
    QTest::newRow("other type") << ClipboardFilter::type(ItemType::file)
                                << ClipboardFilter::type(ItemType::image) << false << "type-file";
    QTest::newRow("same app") << ClipboardFilter::app("org.gnome.Terminal")
                              << ClipboardFilter::app("org.gnome.Terminal") << true
                              << "app-org.gnome.Terminal";
    // Application ids are compared with case, so these two are different filters.
    QTest::newRow("app case") << ClipboardFilter::app("a.B") << ClipboardFilter::app("a.b") << false
                              << "app-a.B";
    // Both filters carry the word link and differ only in kind. Comparison, hash and id all have
    // to take the kind into account.
    QTest::newRow("type link vs app link") << ClipboardFilter::type(ItemType::link)
                                           << ClipboardFilter::app(link) << false << "type-link";
    QTest::newRow("all vs bookmarked")
        << ClipboardFilter::allItems() << ClipboardFilter::bookmarked() << false << "all";
    // An application filter with an empty id stays an application filter and doesn't turn into the
    // one for all items. Its id is the bare prefix.
    QTest::newRow("empty app") << ClipboardFilter::app(QString()) << ClipboardFilter::allItems()
                               << false << "app-";
}

void FilterTest::equalityHashingAndId()
{
    QFETCH(ClipboardFilter, a);
    QFETCH(ClipboardFilter, b);
    QFETCH(bool, equal);
    QFETCH(QString, idOfA);
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    QCOMPARE(a.id(), idOfA);
    if (equal) {
        // Equal filters must hash alike under the same seed, or a QSet would keep both.
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        QCOMPARE(a.id(), b.id());
    } else {
        // A hash may collide in general; for the pairs in this table it is expected not to.
        QVERIFY(qHash(a, 7) != qHash(b, 7));
    }
    // Two equal filters collapse into one element, two different ones stay apart.
    QSet<ClipboardFilter> set { a, b };
    QCOMPARE(set.size(), equal ? 1 : 2);
}

void FilterTest::idsRoundTrip()
{
    // The id app-type-x holds both prefixes itself. It is written as app-app-type-x, so reading it
    // back must strip the first prefix only and must not take the rest for a type.
    const QList<ClipboardFilter> filters { ClipboardFilter::allItems(),
        ClipboardFilter::bookmarked(), ClipboardFilter::type(ItemType::text),
        ClipboardFilter::type(ItemType::image), ClipboardFilter::app("app-type-x"),
        ClipboardFilter::app(QString()) };
    for (const ClipboardFilter &filter : filters)
        QCOMPARE(ClipboardFilter::fromId(filter.id()), filter);
    // An unknown type name or a different case gives no filter at all; there is no fallback to all
    // items.
    QCOMPARE(ClipboardFilter::fromId("type-video"), std::nullopt);
    QCOMPARE(ClipboardFilter::fromId("All"), std::nullopt);
}

void FilterTest::snapshotFilters_data()
{
    QTest::addColumn<ClipboardFilter>("filter");
    QTest::addColumn<QStringList>("expected");
    // The expected lists follow the order in which snapshotFilters() adds its entries, since
    // filtering keeps the order of the input.
    QTest::newRow("all") << ClipboardFilter::allItems()
                         << QStringList { "t1", "l1", "f1", "i1", "t2", "odd" };
    QTest::newRow("bookmarked") << ClipboardFilter::bookmarked() << QStringList { "l1", "t2" };
    // The entry named odd has a stored type that isn't known and is therefore listed with the
    // texts.
    QTest::newRow("text") << ClipboardFilter::type(ItemType::text)
                          << QStringList { "t1", "t2", "odd" };
    QTest::newRow("link") << ClipboardFilter::type(ItemType::link) << QStringList { "l1" };
    QTest::newRow("file") << ClipboardFilter::type(ItemType::file) << QStringList { "f1" };
    QTest::newRow("image") << ClipboardFilter::type(ItemType::image) << QStringList { "i1" };
    QTest::newRow("app") << ClipboardFilter::app("org.example.Editor")
                         << QStringList { "t1", "i1" };
    // Only the case of one letter differs from the id of the editor, and nothing may match.
    QTest::newRow("app exact") << ClipboardFilter::app("org.example.editor") << QStringList {};
    QTest::newRow("gone app") << ClipboardFilter::app("org.example.Gone") << QStringList {};
}

void FilterTest::snapshotFilters()
{
    QFETCH(ClipboardFilter, filter);
    QFETCH(QStringList, expected);
    Entries entries;
    SourceAppInfoEntity *editor = entries.app("org.example.Editor", QStringLiteral("Editor"));
    SourceAppInfoEntity *browser = entries.app("org.example.Browser", QStringLiteral("Browser"));
    entries.add(ItemType::text, "t1", false, editor);
    entries.add(ItemType::link, "l1", true, browser);
    entries.add(ItemType::file, "f1");
    entries.add(ItemType::image, "i1", false, editor);
    entries.add(ItemType::text, "t2", true);
    // Created as a text entry, then given a stored type name that has no matching item type.
    entries.add(ItemType::text, "odd")->setType(QStringLiteral("video"));
    const ClipboardFilterSnapshot snapshot
        = filterSnapshot(entries.list(), filter, 100, QString(), std::nullopt);
    QCOMPARE(texts(snapshot.items), expected);
    // The limit of 100 is far above the six entries, so the page holds every match and its size
    // equals the total.
    QCOMPARE(snapshot.totalCount, expected.size());
}

void FilterTest::snapshotCutoffEdge()
{
    Entries entries;
    // Taken once and used both for the timestamps and for the filter. Reading the clock a second
    // time would move the edge that the test measures in milliseconds.
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-3);
    entries.add(ItemType::text, "fresh", false, nullptr, cutoff.addSecs(60));
    entries.add(ItemType::text, "at cutoff", false, nullptr, cutoff);
    // One millisecond decides: an entry exactly at the cutoff is kept, this one is dropped.
    entries.add(ItemType::text, "just older", false, nullptr, cutoff.addMSecs(-1));
    // Bookmarked entries ignore the cutoff, even when they are five years older.
    entries.add(ItemType::text, "old bookmark", true, nullptr, cutoff.addYears(-5));
    const auto with = filterSnapshot(entries.list(), ClipboardFilter(), 100, QString(), cutoff);
    QCOMPARE(texts(with.items), (QStringList { "fresh", "at cutoff", "old bookmark" }));
    // The total counts what remains after the cutoff, three of the four entries. Without a cutoff
    // all four are counted.
    QCOMPARE(with.totalCount, 3);
    const auto without
        = filterSnapshot(entries.list(), ClipboardFilter(), 100, QString(), std::nullopt);
    QCOMPARE(without.totalCount, 4);
}

void FilterTest::snapshotPageAndTotal()
{
    Entries entries;
    // Every sixth entry is named other, at i = 5, 11, 17 and so on. That makes 50 of the 300, and
    // leaves 250 that match.
    for (int i = 0; i < 300; ++i)
        entries.add(ItemType::text,
            (i % 6 == 5 ? QStringLiteral("other %1") : QStringLiteral("match %1")).arg(i));
    // 250 matches.
    const auto page = filterSnapshot(
        entries.list(), ClipboardFilter(), 100, QStringLiteral("MATCH"), std::nullopt);
    QCOMPARE(page.totalCount, 250);
    QCOMPARE(page.items.size(), 100);
    QCOMPARE(page.items.first()->textContent(), QStringLiteral("match 0"));
    // Each block of six numbers holds five matches. The hundredth match has index 99 = 19 * 5 + 4,
    // so its number is 19 * 6 + 4 = 118.
    QCOMPARE(page.items.last()->textContent(), QStringLiteral("match 118"));
    // A limit of zero gives an empty page, yet the matches are still counted in full.
    const auto none = filterSnapshot(
        entries.list(), ClipboardFilter(), 0, QStringLiteral("match"), std::nullopt);
    QVERIFY(none.items.isEmpty());
    QCOMPARE(none.totalCount, 250);
    // A negative limit behaves like zero and doesn't mean unlimited.
    const auto negative
        = filterSnapshot(entries.list(), ClipboardFilter(), -5, QString(), std::nullopt);
    QVERIFY(negative.items.isEmpty());
    QCOMPARE(negative.totalCount, 300);
    // White space only is no search.
    const auto blank = filterSnapshot(
        entries.list(), ClipboardFilter(), 1000, QStringLiteral(" \t\n\u3000"), std::nullopt);
    QCOMPARE(blank.totalCount, 300);
}

void FilterTest::unknownStoredTypeCountsAsText()
{
    Entries entries;
    ClipboardItemEntity *odd = entries.add(ItemType::text, "odd");
    // The stored type is changed after the entry was created, as in snapshotFilters(), but here
    // clearableItems() is asked. It has to treat the unknown name as text too, and must not offer
    // the entry under another type.
    odd->setType(QStringLiteral("sound"));
    QCOMPARE(ClipboardFilter::type(ItemType::text).clearableItems(entries.list()), entries.list());
    QVERIFY(ClipboardFilter::type(ItemType::link).clearableItems(entries.list()).isEmpty());
}

void FilterTest::searchTokens_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("empty") << QString() << QStringList {};
    // Besides the ASCII characters, the no-break space, the em space and the ideographic space
    // also separate words.
    QTest::newRow("white space only")
        << QStringLiteral(" \t\r\n\u00A0\u2003\u3000 ") << QStringList {};
    QTest::newRow("two words") << QStringLiteral("  Hello   WORLD ")
                               << QStringList { "hello", "world" };
    QTest::newRow("ideographic space")
        << QStringLiteral("東京\u3000タワー") << QStringList { "東京", "タワー" };
    QTest::newRow("tab and newline") << QStringLiteral("a\tb\nc") << QStringList { "a", "b", "c" };
    // Both words fold to cafe and both are kept; the token list isn't reduced to distinct words.
    QTest::newRow("duplicates kept")
        << QStringLiteral("Café cafe") << QStringList { "cafe", "cafe" };
    // The lone accent is a word of its own between the spaces, but folds to an empty string. It
    // must be left out and not become an empty token.
    QTest::newRow("mark only folds to nothing")
        << QStringLiteral("x \u0301 y") << QStringList { "x", "y" };
    // The zero width space doesn't split the word and stays inside the token.
    QTest::newRow("no-break joiners are not spaces")
        << QStringLiteral("a\u200Bb") << QStringList { "a\u200Bb" };
}

void FilterTest::searchTokens()
{
    QFETCH(QString, query);
    QFETCH(QStringList, tokens);
    // The leading colons are needed: inside this class the plain name means the test method, which
    // hides the function under test.
    QCOMPARE(::searchTokens(query), tokens);
}

void FilterTest::folding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");
    QTest::newRow("accent in text")
        << QStringLiteral("Un café noir") << QStringLiteral("CAFE") << true;
    QTest::newRow("accent in query")
        << QStringLiteral("CAFE au lait") << QStringLiteral("café") << true;
    QTest::newRow("decomposed accent")
        << QStringLiteral("cafe\u0301") << QStringLiteral("café") << true;
    QTest::newRow("both words any order")
        << QStringLiteral("world of hello") << QStringLiteral("hello world") << true;
    // Tokens are looked up as parts of the text, not as whole words. Both world and hello occur in
    // helloworld, so the missing space and the other order don't matter.
    QTest::newRow("words run together")
        << QStringLiteral("helloworld") << QStringLiteral("world hello") << true;
    QTest::newRow("one word missing")
        << QStringLiteral("hello there") << QStringLiteral("hello world") << false;
    QTest::newRow("sharp s to ss") << QStringLiteral("Straße") << QStringLiteral("STRASSE") << true;
    QTest::newRow("ss to sharp s") << QStringLiteral("STRASSE") << QStringLiteral("straße") << true;
    QTest::newRow("capital sharp s") << QStringLiteral("GROẞ") << QStringLiteral("groß") << true;
    QTest::newRow("ligature") << QStringLiteral("ﬁle") << QStringLiteral("file") << true;
    QTest::newRow("greek final sigma") << QStringLiteral("ΟΔΟΣ") << QStringLiteral("οδος") << true;
    QTest::newRow("greek tonos") << QStringLiteral("Αθήνα") << QStringLiteral("αθηνα") << true;
    // The capital with a dot folds to a plain i, since the dot is dropped like an accent.
    QTest::newRow("dotted capital I")
        << QStringLiteral("İstanbul") << QStringLiteral("istanbul") << true;
    QTest::newRow("cyrillic case") << QStringLiteral("Москва") << QStringLiteral("МОСКВА") << true;
    QTest::newRow("korean syllable")
        << QStringLiteral("안녕하세요") << QStringLiteral("하세") << true;
    // Korean is compared by whole syllables. The text starts with the same two sounds, but its
    // first syllable lacks the final consonant of the query, so it is no match.
    QTest::newRow("korean no jamo match")
        << QStringLiteral("하나") << QStringLiteral("한") << false;
    // The query spells the syllable as three separate letters, which folding joins into the one
    // used in the text.
    QTest::newRow("korean jamo query")
        << QStringLiteral("한국") << QStringLiteral("\u1112\u1161\u11AB") << true;
    // Voicing marks are kept although accents are dropped: in Japanese they make a different
    // letter, as these four kana rows check in both directions.
    QTest::newRow("kana voiced vs plain")
        << QStringLiteral("がっこう") << QStringLiteral("かっこう") << false;
    QTest::newRow("kana plain vs voiced")
        << QStringLiteral("かき") << QStringLiteral("がき") << false;
    QTest::newRow("kana decomposed voicing")
        << QStringLiteral("か\u3099っこう") << QStringLiteral("がっこう") << true;
    QTest::newRow("kana semi-voiced") << QStringLiteral("パン") << QStringLiteral("ハン") << false;
    QTest::newRow("katakana case-free")
        << QStringLiteral("コーヒー") << QStringLiteral("ヒー") << true;
    QTest::newRow("emoji") << QStringLiteral("Party 🎉 tonight") << QStringLiteral("🎉") << true;
    QTest::newRow("emoji and word")
        << QStringLiteral("Great job 👍🏽!") << QStringLiteral("GREAT 👍🏽") << true;
    // The skin tone belongs to what is compared, so the same hand in another tone isn't found.
    QTest::newRow("emoji different tone")
        << QStringLiteral("👍🏽") << QStringLiteral("👍🏿") << false;
    // The text has a variation selector after the heart and the query has none. Folding drops the
    // selector, so the two agree.
    QTest::newRow("emoji presentation")
        << QStringLiteral("I ❤️ it") << QStringLiteral("❤") << true;
    QTest::newRow("zwj family") << QStringLiteral("👨‍👩‍👧 home")
                                << QStringLiteral("👨‍👩‍👧") << true;
    QTest::newRow("chinese") << QStringLiteral("北京欢迎你") << QStringLiteral("欢迎") << true;
}

void FilterTest::folding()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(bool, found);
    QCOMPARE(searchFinds(text, query), found);
}

// The folded form itself, where it must be exact: a search compares folded
// texts byte for byte.
void FilterTest::foldedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ascii") << QStringLiteral("Hello, World 42")
                           << QStringLiteral("hello, world 42");
    QTest::newRow("ascii then accent") << QStringLiteral("ABC É") << QStringLiteral("abc e");
    QTest::newRow("accent decomposed") << QStringLiteral("ÅngstrÖm") << QStringLiteral("angstrom");
    // Folding can make a text longer: these 8 characters become 11, because the sharp s gives two
    // letters and the ligature three. Nothing may assume that positions or lengths carry over.
    QTest::newRow("sharp s and ligature")
        << QStringLiteral("Straße ﬃ") << QStringLiteral("strasse ffi");
    // Removing accents involves taking characters apart, and Korean syllables must come out of it
    // whole.
    QTest::newRow("hangul stays composed") << QStringLiteral("한국어") << QStringLiteral("한국어");
    QTest::newRow("hangul jamo composed") << QStringLiteral("한") << QStringLiteral("한");
    QTest::newRow("hangul syllable and final jamo")
        << QStringLiteral("각") << QStringLiteral("각");
    QTest::newRow("kana voicing kept") << QStringLiteral("がガ") << QStringLiteral("がガ");
    QTest::newRow("variation selector dropped") << QStringLiteral("❤️") << QStringLiteral("❤");
    // This letter lies outside the 16-bit range and takes two UTF-16 units, so its case can be
    // folded only when the pair is read as one character.
    QTest::newRow("supplementary case") << QStringLiteral("𐐀x") << QStringLiteral("𐐨x");
    QTest::newRow("emoji kept") << QStringLiteral("👍🏽") << QStringLiteral("👍🏽");
    // A surrogate without its partner becomes the replacement character, and the accented letter
    // after it is still folded.
    QTest::newRow("half a surrogate pair")
        << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("É") << QStringLiteral("a\uFFFDe");
    QTest::newRow("empty") << QString() << QString();
}

void FilterTest::foldedText()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(foldedForSearch(text), folded);
}

// A long text of every kind of character folds as its pieces do one by one
// (the pieces end on a space, where no character composes across).
void FilterTest::longTextFoldsLikeItsParts()
{
    const QStringList pieces {
        QStringLiteral("Ünïcödé "),
        QStringLiteral("안녕하세요 "),
        QStringLiteral("한 "),
        QStringLiteral("がっこう が "),
        QStringLiteral("GROẞ ﬁle "),
        QStringLiteral("Plain ASCII words "),
        QStringLiteral("❤️ 👍🏽 "),
        QStringLiteral("𐐀 "),
        QStringLiteral("ȩ́ "),
    };
    QString text, expected;
    // Goes on until the text has at least 200,000 UTF-16 units, so that it is far longer than any
    // single piece.
    for (int i = 0; text.size() < 200'000; ++i) {
        // There are nine pieces, and 7 has no common factor with 9, so nine steps in a row use
        // each piece once: 0, 7, 5, 3, 1, 8, 6, 4, 2. This puts pieces next to each other that
        // aren't neighbours in the list.
        const QString &piece = pieces.at((i * 7) % pieces.size());
        text += piece;
        expected += foldedForSearch(piece);
    }
    QCOMPARE(foldedForSearch(text), expected);
}

// Folding a text that arrives in pieces of any size (in UTF-16 or in UTF-8
// bytes cut on character boundaries) gives exactly the folding of the
// whole, also where a piece ends right before what composes with its last
// character.
void FilterTest::foldingInPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("Hello World, MIXED case ").repeated(40);
    // Here an accent follows its letter as a separate character. A piece may end between the two,
    // and the letter then can't be treated as complete until the next piece has been seen.
    QTest::newRow("accents after ascii")
        << QStringLiteral("Cafe\u0301 E\u0300te\u0301 Ångström İ ").repeated(40);
    // Holds a syllable spelled as three letters and a finished syllable followed by a final
    // consonant that still joins it. Both have to come out composed, wherever the text is cut.
    QTest::newRow("hangul jamo")
        << QStringLiteral("\u1112\u1161\u11AB\uAC00\u11A8 한국어 ").repeated(40);
    QTest::newRow("kana voicing") << QStringLiteral("か\u3099っこう ガ ハ\u309Aン").repeated(40);
    QTest::newRow("folding changes length")
        << QStringLiteral("GROẞ Straße ﬃ ΟΔΟΣ Москва ").repeated(40);
    QTest::newRow("no ascii at all")
        << QStringLiteral("Москва\u0301Ё北京欢迎你がっこう❤️👍🏽𐐀")
               .repeated(40);
    // No letter ever comes before these marks, so the stream has nothing to attach them to.
    QTest::newRow("marks only") << QStringLiteral("\u0301\u0300\u3099").repeated(100);
}

void FilterTest::foldingInPieces()
{
    QFETCH(QString, text);
    // The folding of the whole text in one call is the reference for both ways of feeding the
    // stream.
    const QByteArray whole = foldedForSearchUtf8(text);
    // A size of 1 separates each letter from its mark and also cuts the emoji of the last but one
    // row in the middle of their surrogate pairs, which the stream has to join again. The size of
    // 64 lets several characters arrive together.
    for (const qsizetype piece : { 1, 2, 3, 7, 64 }) {
        FoldingStream stream;
        QByteArray folded;
        for (qsizetype at = 0; at < text.size(); at += piece)
            stream.add(QStringView(text).mid(at, piece), folded);
        // The stream may still hold the end of the text, waiting for a mark that could follow.
        // finish() writes it out, so it must come after the last piece and before the comparison.
        stream.finish(folded);
        QCOMPARE(folded, whole);

        const QByteArray utf8 = text.toUtf8();
        // The byte run needs a stream of its own, since the first one has been finished.
        FoldingStream bytes;
        folded.clear();
        qsizetype from = 0;
        while (from < utf8.size()) {
            qsizetype to = std::min(utf8.size(), from + piece);
            // Bytes of the form 10xxxxxx continue a character, so the end moves on until the next
            // one starts. With a piece size of 1, the three bytes E3 81 8C of a kana are passed on
            // together: the end starts at 1 and moves to 3. A piece can thus be up to three bytes
            // longer than asked for.
            while (to < utf8.size() && (quint8(utf8[to]) & 0xC0) == 0x80)
                ++to;
            bytes.addUtf8(QByteArrayView(utf8).sliced(from, to - from), folded);
            from = to;
        }
        bytes.finish(folded);
        QCOMPARE(folded, whole);
    }
    // The stored start is a start of the whole, cut on a character boundary.
    const QString longText = text.repeated(kStoredFoldedTextBytes / text.size() + 2);
    // Only the first of the six fields is filled, so the result depends on longText alone. The
    // repeat count is rounded down and then raised by two, which makes longText longer than the
    // limit by more than one copy of the text.
    const QByteArray start
        = foldedSearchTextStart(SearchableFields { longText, {}, {}, {}, {}, {} });
    const QByteArray longWhole = foldedForSearchUtf8(longText);
    // The full folding is cut by utf8PrefixLength() at the storage limit and has to equal the
    // start byte for byte. A start folded from a shortened text would differ if the cut had
    // separated a letter from its mark.
    QCOMPARE(start, longWhole.first(utf8PrefixLength(longWhole, kStoredFoldedTextBytes)));
}

void FilterTest::searchableTextFields()
{
    Entries entries;
    SourceAppInfoEntity *app = entries.app("org.example.Files", QStringLiteral("Files"));
    ClipboardItemEntity *item = entries.add(ItemType::file, "content", false, app);
    // Empty but not null, so the field counts as present and adds an empty part. That is where the
    // two spaces between content and title come from.
    item->setLinkURL(QString(""));
    item->setLinkTitle(QStringLiteral("title"));
    item->setFilePath(QStringLiteral("/home/u"));
    item->setFileURLs(
        QJsonDocument(QJsonArray { "file:///home/u/a.txt", "file:///home/u/b%20c.png" }).toJson());
    // The parts are joined by single spaces in a fixed order: text, link, title, path, application
    // name, then the path and the name of each file. The file URLs are decoded, so b%20c.png can
    // be found as b c.png. The application's id isn't part of the text.
    QCOMPARE(searchableText(*item),
        QStringLiteral("content  title /home/u Files /home/u/a.txt a.txt /home/u/b c.png b c.png"));
    // The entry's own text is the same string without the application name.
    QCOMPARE(searchableOwnText(*item),
        QStringLiteral("content  title /home/u /home/u/a.txt a.txt /home/u/b c.png b c.png"));
    // Fields that were never set add neither text nor spaces, so this entry gives an empty string.
    ClipboardItemEntity *bare = entries.add(ItemType::image);
    QCOMPARE(searchableText(*bare), QString());
}

void FilterTest::searchFindsAppNameAndFileNames()
{
    Entries entries;
    SourceAppInfoEntity *app = entries.app("org.example.Notes", QStringLiteral("Notes"));
    entries.add(ItemType::text, "groceries", false, app);
    entries.add(ItemType::text, "other");
    ClipboardItemEntity *files = entries.add(ItemType::file);
    files->setFileURLs(
        QJsonDocument(QJsonArray { "file:///a/report.pdf", "file:///b/photo.JPG" }).toJson());
    // Runs a query over all entries with no type filter and no cutoff, so only the search decides
    // what comes back.
    auto found = [&](const QString &query) {
        return texts(
            filterSnapshot(entries.list(), ClipboardFilter(), 100, query, std::nullopt).items);
    };
    // The word occurs only in the name of the application, not in the text of the entry.
    QCOMPARE(found("notes"), QStringList { "groceries" });
    // The file name matches regardless of case. The entry has no text, hence the placeholder from
    // texts().
    QCOMPARE(found("photo.jpg"), QStringList { "<none>" });
    // The two words come from different fields, one from the application name and one from the
    // text. They match because all fields are searched as one string.
    QCOMPARE(found("notes groceries"), QStringList { "groceries" });
}

void FilterTest::clearableItemsAndStaleAppFilter()
{
    Entries entries;
    SourceAppInfoEntity *app = entries.app("org.example.App");
    ClipboardItemEntity *image = entries.add(ItemType::image, "img", false, app);
    // Same type and same application as the first image, but bookmarked. Clearing by type or by
    // application must leave it out.
    entries.add(ItemType::image, "kept image", true, app);
    ClipboardItemEntity *text = entries.add(ItemType::text, "txt");
    // The filters for all items and for bookmarks offer nothing to clear, although the list holds
    // entries that they show.
    QVERIFY(ClipboardFilter::allItems().clearableItems(entries.list()).isEmpty());
    QVERIFY(ClipboardFilter::bookmarked().clearableItems(entries.list()).isEmpty());
    QCOMPARE(
        ClipboardFilter::type(ItemType::image).clearableItems(entries.list()), QList { image });
    QCOMPARE(ClipboardFilter::type(ItemType::text).clearableItems(entries.list()), QList { text });
    QCOMPARE(
        ClipboardFilter::app("org.example.App").clearableItems(entries.list()), QList { image });

    // An application filter is stale when no entry in the list comes from that application. With
    // an empty list this is true of any application, as the third check shows.
    QVERIFY(!isAppFilterStale(ClipboardFilter::app("org.example.App"), entries.list()));
    QVERIFY(isAppFilterStale(ClipboardFilter::app("org.example.Other"), entries.list()));
    QVERIFY(isAppFilterStale(ClipboardFilter::app("org.example.App"), {}));
    // The other kinds don't go stale, even when the list is empty: they don't depend on an
    // application that can disappear.
    for (const auto &filter : { ClipboardFilter::allItems(), ClipboardFilter::bookmarked(),
             ClipboardFilter::type(ItemType::link) })
        QVERIFY(!isAppFilterStale(filter, {}));
}

void FilterTest::typeNamesAndLabels_data()
{
    QTest::addColumn<ItemType>("type");
    QTest::addColumn<std::optional<TextSubType>>("subType");
    QTest::addColumn<bool>("show");
    QTest::addColumn<QString>("expected");
    // The expected labels are built from the same translations as the labels under test, so the
    // table doesn't depend on the language in use.
    const QString text = localizedText("clipboard_item_type_text");
    const QString sep = QStringLiteral(" \u00B7 ");
    QTest::newRow("formatted shown")
        << ItemType::text << std::optional(TextSubType::formatted) << true
        << text + sep + localizedText("text_subtype_formatted");
    QTest::newRow("plain shown") << ItemType::text << std::optional(TextSubType::plain) << true
                                 << text + sep + localizedText("text_subtype_plain");
    // With the setting off the sub-type is ignored, and the label is the type name without a
    // separator.
    QTest::newRow("setting off") << ItemType::text << std::optional(TextSubType::formatted) << false
                                 << text;
    QTest::newRow("no sub-type") << ItemType::text << std::optional<TextSubType>() << true << text;
    // Only text entries show a sub-type. Here one is passed and the setting is on, yet the label
    // is the plain type name.
    QTest::newRow("link ignores sub-type") << ItemType::link << std::optional(TextSubType::plain)
                                           << true << localizedText("clipboard_item_type_link");
    QTest::newRow("file") << ItemType::file << std::optional<TextSubType>() << true
                          << localizedText("clipboard_item_type_file");
    QTest::newRow("image") << ItemType::image << std::optional<TextSubType>() << false
                           << localizedText("clipboard_item_type_image");
}

void FilterTest::typeNamesAndLabels()
{
    QFETCH(ItemType, type);
    QFETCH(std::optional<TextSubType>, subType);
    QFETCH(bool, show);
    QFETCH(QString, expected);
    QCOMPARE(itemTypeLabel(type, subType, show), expected);
    // The table would still agree if a translation were absent and both sides gave back the key.
    // This check makes such a raw key fail.
    QVERIFY(!itemTypeDisplayName(type).startsWith(QLatin1String("clipboard_item_type_")));
}

// Creates an application object without a GUI, so these tests run without a display.
QTEST_GUILESS_MAIN(FilterTest)
#include "tst_filter.moc"
