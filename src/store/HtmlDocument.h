#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <chrono>
#include <memory>
#include <optional>

struct GumboInternalNode;
class HtmlDocumentData;

// A small CSS selector of the forms link pages are searched with: a type
// selector ("title", "*") optionally followed by attribute conditions
// ("meta[property=og:title]", "link[rel=apple-touch-icon]", "meta[name]").
// Values may be unquoted (and then contain colons) or quoted with ' or ".
// Tag and attribute names match case-insensitively; a value matches the
// attribute's value trimmed of white space, ignoring case.
// Anything else (combinators, classes, ids, pseudo-classes) is not served:
// parse() answers absent and the lookup finds nothing.
class HtmlSelector
{
public:
    [[nodiscard]] static std::optional<HtmlSelector> parse(QStringView text);

    [[nodiscard]] bool matches(const GumboInternalNode *node) const;

private:
    struct AttributeCondition
    {
        QString name; // lower case
        std::optional<QString> value; // absent: the attribute only has to exist
    };
    QString m_tag; // lower case; empty matches every element
    QList<AttributeCondition> m_conditions;
};

// One element of an HtmlDocument; valid as long as its document lives.
class HtmlElement
{
public:
    // The attribute's value with entities decoded; empty when the element has
    // no such attribute.
    [[nodiscard]] QString attribute(QStringView name) const;
    // The text of the element and its descendants with each run of white
    // space made one space and none at either end.
    [[nodiscard]] QString normalizedText() const;

private:
    friend class HtmlDocument;
    explicit HtmlElement(const GumboInternalNode *node)
        : m_node(node)
    {
    }
    const GumboInternalNode *m_node;
};

// An HTML document parsed the way browsers parse it (missing and stray tags
// repaired), without a base address. Parsing and lookups are plain
// computations that may run on any thread; one document must not be used
// from two threads at once.
//
// A page is read only up to the point where its nesting or an element's
// attributes would make the parser's work grow faster than the page
// (HtmlNestingCut), and a parse that still takes more than its budget of
// CPU time is given up.
class HtmlDocument
{
public:
    static constexpr std::chrono::milliseconds kDefaultParseBudget { 10000 };

    // Absent when the parser gives no document, when the parse took more
    // than `cpuBudget` of its thread's CPU time, or once abandonAllParses()
    // was called. The text must be UTF-8.
    [[nodiscard]] static std::optional<HtmlDocument> parse(
        QByteArrayView utf8, std::chrono::milliseconds cpuBudget = kDefaultParseBudget);

    // Makes every parse in progress give up within moments, and every later
    // one at once: the process is ending, and no thread should keep it
    // waiting for a page. Any thread; cannot be undone.
    static void abandonAllParses();

    HtmlDocument(HtmlDocument &&) noexcept;
    HtmlDocument &operator=(HtmlDocument &&) noexcept;
    ~HtmlDocument();

    // The first element in document order that matches `selector`; absent
    // when none does or when the selector is not one HtmlSelector serves.
    [[nodiscard]] std::optional<HtmlElement> selectFirst(QStringView selector) const;

private:
    explicit HtmlDocument(std::unique_ptr<HtmlDocumentData> data);
    std::unique_ptr<HtmlDocumentData> m_data;
};
