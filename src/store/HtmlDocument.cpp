/*
 * Parses HTML with gumbo under a limit of CPU time and answers simple selector queries on the
 * resulting tree. HtmlDocument::parse() copies the text into an HtmlDocumentData, whose ParseArena
 * supplies the parser's memory and can break off the parse from inside an allocation. The finished
 * tree lives in that arena and points into the copied text, so text, tree and arena share one
 * lifetime. selectFirst() walks the tree with an HtmlSelector and wraps the first match in an
 * HtmlElement, which reads straight from the node and so must not outlive its document.
 */
#include "HtmlDocument.h"

#include "HtmlNestingCut.h"

#include <gumbo.h>

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <ctime>

namespace {

// Every parse gives up at once when set: for the end of the process.
std::atomic<bool> g_abandonAll { false };

// Counts only the time the calling thread spends running, so waiting for other threads uses up no
// budget. A deadline made from it means something only on the thread that made it.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Holds every block the parser allocates, so that a parse given up half way
// leaves nothing behind, and stops the parse from inside its allocations once
// its time is spent: the parser itself cannot be interrupted, but it
// allocates for every tag it reads, so it never runs long without asking.
class ParseArena
{
public:
    ParseArena() = default;
    ~ParseArena()
    {
        while (m_blocks.next != &m_blocks) {
            Block *block = m_blocks.next;
            unlink(block);
            std::free(block);
        }
    }
    // A copy would share the blocks and free them twice, and the first and last block point back
    // at this object's own m_blocks.
    ParseArena(const ParseArena &) = delete;
    ParseArena &operator=(const ParseArena &) = delete;

    void startBudget(std::chrono::nanoseconds cpuTime)
    {
        m_cpuDeadline = threadCpuTime() + cpuTime;
        m_watching = true;
    }
    // Must follow the parse: once parseWithin has returned, m_escape refers to a frame that is
    // gone and may not be jumped to.
    void stopBudget() { m_watching = false; }

    static void *allocate(void *userdata, size_t size)
    {
        auto *arena = static_cast<ParseArena *>(userdata);
        // Checked before malloc, so a jump from here leaves no block that is missing from the
        // list.
        if (arena->m_watching && arena->overrun())
            std::longjmp(arena->m_escape, 1);
        auto *block = static_cast<Block *>(std::malloc(sizeof(Block) + size));
        if (!block) // the parser does not check
            std::longjmp(arena->m_escape, 1);
        block->prev = &arena->m_blocks;
        block->next = arena->m_blocks.next;
        block->next->prev = block;
        arena->m_blocks.next = block;
        // The parser gets the memory just behind the header; deallocate steps back by one Block to
        // find it again.
        return block + 1;
    }

    static void deallocate(void *, void *pointer)
    {
        if (!pointer)
            return;
        Block *block = static_cast<Block *>(pointer) - 1;
        unlink(block);
        std::free(block);
    }

    // Where the allocator goes when the parse must stop; set by parseWithin.
    std::jmp_buf m_escape {};

private:
    // The alignment makes the header's size a multiple of the strictest one, so the memory behind
    // it suits any ordinary type, as malloc's own result would.
    struct alignas(std::max_align_t) Block
    {
        Block *prev;
        Block *next;
    };

    static void unlink(Block *block)
    {
        block->prev->next = block->next;
        block->next->prev = block->prev;
    }

    // The abandon flag is read on every watched allocation, the clock only on each 1024th: calls 1
    // to 1023 return false unread, call 1024 resets the counter and compares. A parse with fewer
    // allocations is thus never stopped for its time.
    bool overrun()
    {
        if (g_abandonAll.load(std::memory_order_relaxed))
            return true;
        // Reading the thread's clock costs a system call: once in a while.
        if (++m_sinceClockRead < 1024)
            return false;
        m_sinceClockRead = 0;
        return threadCpuTime() > m_cpuDeadline;
    }

    // Head of a circular list, pointing at itself when empty. Linking and unlinking therefore need
    // no null checks, and the destructor is done when next leads back here.
    Block m_blocks { &m_blocks, &m_blocks };
    std::chrono::nanoseconds m_cpuDeadline {};
    int m_sinceClockRead = 0;
    bool m_watching = false;
};

GumboOptions parserOptions(ParseArena *arena)
{
    GumboOptions o = kGumboDefaultOptions;
    o.allocator = &ParseArena::allocate;
    o.deallocator = &ParseArena::deallocate;
    o.userdata = arena;
    // Parse errors are of no use here; recording them costs memory on
    // broken pages.
    o.max_errors = 0;
    return o;
}

// Runs the parser; null when it was stopped. Holds nothing that needs
// destroying, as the allocator may leave it by longjmp.
GumboOutput *parseWithin(
    ParseArena &arena, const GumboOptions *options, const char *text, size_t size)
{
    // Gives 0 when first passed and 1 when the allocator jumps back. The blocks of the broken-off
    // parse are still in the arena's list and are freed with it.
    if (setjmp(arena.m_escape) != 0)
        return nullptr;
    return gumbo_parse_with_options(options, text, size);
}

// Tags gumbo does not know have no normalised name, so theirs is cut out of the source text:
// <My-Card id="a"> gives "my-card".
QString elementTagName(const GumboNode *node)
{
    const GumboElement &element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(element.tag)).toLower();
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

bool isElement(const GumboNode *node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Null for nodes that cannot have children, such as text and comments. The node type must be
// checked first, as the fields of v share one union.
const GumboVector *childrenOf(const GumboNode *node)
{
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    if (isElement(node))
        return &node->v.element.children;
    return nullptr;
}

// The node must be an element or a template, since v.element is read unchecked.
const GumboAttribute *findAttribute(const GumboNode *node, QStringView name)
{
    const GumboVector &attributes = node->v.element.attributes;
    for (unsigned int i = 0; i < attributes.length; ++i) {
        const auto *attribute = static_cast<const GumboAttribute *>(attributes.data[i]);
        if (QString::fromUtf8(attribute->name).compare(name, Qt::CaseInsensitive) == 0)
            return attribute;
    }
    return nullptr;
}

} // namespace

// Kept on the heap and never copied: the tree points into m_source and the arena's list into
// m_arena, so moving an HtmlDocument moves only the pointer to this.
class HtmlDocumentData
{
public:
    explicit HtmlDocumentData(QByteArray source)
        : m_source(std::move(source))
    {
    }
    HtmlDocumentData(const HtmlDocumentData &) = delete;
    HtmlDocumentData &operator=(const HtmlDocumentData &) = delete;

    // The parser keeps pointers into the text it parsed; the text lives here
    // as long as the tree.
    QByteArray m_source;
    // Holds the whole tree, freed with it.
    ParseArena m_arena;
    GumboOutput *m_output = nullptr;
};

// ---- HtmlSelector ----

std::optional<HtmlSelector> HtmlSelector::parse(QStringView text)
{
    // Reads an optional tag name or '*', then any number of [name] or [name=value] conditions.
    // "meta[property=og:title]" becomes the tag "meta" and one condition, property with the value
    // "og:title". Anything left over makes the whole selector absent rather than partly
    // understood.
    const QStringView s = text.trimmed();
    const auto isNameChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_');
    };
    HtmlSelector selector;
    qsizetype i = 0;
    // The star leaves m_tag empty, which matches() takes as any tag.
    if (i < s.size() && s[i] == QLatin1Char('*')) {
        ++i;
    } else {
        while (i < s.size() && isNameChar(s[i]))
            ++i;
        selector.m_tag = s.first(i).toString().toLower();
    }
    const auto skipSpaces = [&] {
        while (i < s.size() && s[i].isSpace())
            ++i;
    };
    while (i < s.size()) {
        if (s[i] != QLatin1Char('['))
            return std::nullopt; // combinators, classes, ids, pseudo-classes
        ++i;
        skipSpaces();
        const qsizetype nameStart = i;
        while (i < s.size() && (isNameChar(s[i]) || s[i] == QLatin1Char(':')))
            ++i;
        AttributeCondition condition;
        condition.name = s.sliced(nameStart, i - nameStart).toString().toLower();
        if (condition.name.isEmpty())
            return std::nullopt;
        skipSpaces();
        if (i < s.size() && s[i] == QLatin1Char('=')) {
            ++i;
            skipSpaces();
            if (i >= s.size())
                return std::nullopt;
            QStringView value;
            if (s[i] == QLatin1Char('"') || s[i] == QLatin1Char('\'')) {
                const qsizetype close = s.indexOf(s[i], i + 1);
                if (close < 0)
                    return std::nullopt;
                value = s.sliced(i + 1, close - i - 1);
                i = close + 1;
                skipSpaces();
            } else {
                // An unquoted value runs up to the bracket, so it may hold colons, as og:title
                // does; a quote inside it is refused.
                const qsizetype close = s.indexOf(QLatin1Char(']'), i);
                if (close < 0)
                    return std::nullopt;
                value = s.sliced(i, close - i);
                if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\'')))
                    return std::nullopt;
                i = close;
            }
            value = value.trimmed();
            if (value.isEmpty())
                return std::nullopt;
            condition.value = value.toString();
        }
        if (i >= s.size() || s[i] != QLatin1Char(']'))
            return std::nullopt;
        ++i;
        selector.m_conditions.append(condition);
    }
    // Refuses empty text, which would otherwise match every element.
    if (selector.m_tag.isEmpty() && selector.m_conditions.isEmpty()
        && !s.startsWith(QLatin1Char('*')))
        return std::nullopt;
    return selector;
}

bool HtmlSelector::matches(const GumboInternalNode *node) const
{
    if (!node || !isElement(node))
        return false;
    if (!m_tag.isEmpty() && elementTagName(node) != m_tag)
        return false;
    // All conditions must hold; one without a value asks only that the attribute is there.
    for (const AttributeCondition &condition : m_conditions) {
        const GumboAttribute *attribute = findAttribute(node, condition.name);
        if (!attribute)
            return false;
        if (condition.value
            && QString::fromUtf8(attribute->value)
                    .trimmed()
                    .compare(*condition.value, Qt::CaseInsensitive)
                != 0)
            return false;
    }
    return true;
}

// ---- HtmlElement ----

QString HtmlElement::attribute(QStringView name) const
{
    const GumboAttribute *attribute = findAttribute(m_node, name);
    return attribute ? QString::fromUtf8(attribute->value) : QString();
}

// Pieces of text are joined with nothing between them, so "a<b>b</b>" gives "ab"; runs of white
// space shrink to one space at the end.
QString HtmlElement::normalizedText() const
{
    QString text;
    // Depth-first without recursion: a document may nest deeply.
    QList<const GumboNode *> pending { m_node };
    while (!pending.isEmpty()) {
        const GumboNode *node = pending.takeLast();
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            text += QString::fromUtf8(node->v.text.text);
            break;
        default:
            if (const GumboVector *children = childrenOf(node)) {
                // Pushed last to first, so that takeLast() returns the children in document order.
                for (unsigned int i = children->length; i > 0; --i)
                    pending.append(static_cast<const GumboNode *>(children->data[i - 1]));
            }
            break;
        }
    }
    return text.simplified();
}

// ---- HtmlDocument ----

HtmlDocument::HtmlDocument(std::unique_ptr<HtmlDocumentData> data)
    : m_data(std::move(data))
{
}
HtmlDocument::HtmlDocument(HtmlDocument &&) noexcept = default;
HtmlDocument &HtmlDocument::operator=(HtmlDocument &&) noexcept = default;
// Defined here because destroying the unique_ptr needs the complete HtmlDocumentData.
HtmlDocument::~HtmlDocument() = default;

std::optional<HtmlDocument> HtmlDocument::parse(
    QByteArrayView utf8, std::chrono::milliseconds cpuBudget)
{
    QByteArrayView text = utf8;
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    // Whatever lies beyond this length is dropped before the copy and never reaches the tree.
    text = text.first(HtmlNestingCut::boundedPrefixLength(text));

    auto data = std::make_unique<HtmlDocumentData>(text.toByteArray());
    const GumboOptions options = parserOptions(&data->m_arena);
    data->m_arena.startBudget(cpuBudget);
    data->m_output = parseWithin(
        data->m_arena, &options, data->m_source.constData(), size_t(data->m_source.size()));
    data->m_arena.stopBudget();
    if (!data->m_output || !data->m_output->document)
        return std::nullopt;
    return HtmlDocument(std::move(data));
}

// Nothing here clears the flag again, so parses started later stop at their first watched
// allocation as well. Documents already parsed stay usable.
void HtmlDocument::abandonAllParses()
{
    g_abandonAll.store(true, std::memory_order_relaxed);
}

// Searches in document order, parents before their children. A selector that cannot be read gives
// the same absent result as one that matches nothing.
std::optional<HtmlElement> HtmlDocument::selectFirst(QStringView selectorText) const
{
    const std::optional<HtmlSelector> selector = HtmlSelector::parse(selectorText);
    if (!selector)
        return std::nullopt;
    QList<const GumboNode *> pending { m_data->m_output->document };
    while (!pending.isEmpty()) {
        const GumboNode *node = pending.takeLast();
        if (selector->matches(node))
            return HtmlElement(node);
        if (const GumboVector *children = childrenOf(node)) {
            for (unsigned int i = children->length; i > 0; --i)
                pending.append(static_cast<const GumboNode *>(children->data[i - 1]));
        }
    }
    return std::nullopt;
}
