#pragma once

#include <QList>
#include <QUuid>
#include <optional>

// How the entries of a history view are laid out for the arrow keys: one
// column (list), or rows of a fixed number of columns (grid), identifiers
// given row by row.
class ClipboardItemKeyboardLayout
{
public:
    static ClipboardItemKeyboardLayout list() { return ClipboardItemKeyboardLayout(false, 0); }
    static ClipboardItemKeyboardLayout grid(int columnCount)
    {
        return ClipboardItemKeyboardLayout(true, columnCount);
    }

    [[nodiscard]] bool isGrid() const { return m_isGrid; }
    // The grid's column count as given (0 for the list).
    [[nodiscard]] int columnCount() const { return m_columnCount; }

    friend bool operator==(const ClipboardItemKeyboardLayout &, const ClipboardItemKeyboardLayout &)
        = default;

private:
    ClipboardItemKeyboardLayout(bool isGrid, int columnCount)
        : m_isGrid(isGrid)
        , m_columnCount(isGrid ? columnCount : 0)
    {
    }
    bool m_isGrid = false;
    int m_columnCount = 0;
};

// The pure rules of keyboard navigation through the entries of a history
// view and the action buttons of the selected entry.
namespace ClipboardItemKeyboardNavigation {

// The result of one arrow-key step.
struct Outcome
{
    enum class Kind { Select, ClearSelection, None };
    Kind kind = Kind::None;
    QUuid id; // for Select

    static Outcome select(const QUuid &id) { return { Kind::Select, id }; }
    static Outcome clearSelection() { return { Kind::ClearSelection, {} }; }
    static Outcome none() { return { Kind::None, {} }; }

    friend bool operator==(const Outcome &a, const Outcome &b)
    {
        return a.kind == b.kind && (a.kind != Kind::Select || a.id == b.id);
    }
};

enum class Direction { Left, Right, Up, Down };

// The action focus after one Tab (Shift-Tab: backwards). Wraps at both
// ends; none for an empty action list; from no focus, the first action
// (backwards: the last).
[[nodiscard]] std::optional<int> nextActionIndex(
    std::optional<int> current, int count, bool backwards);

// Position of the first identifier equal to `id`; none when absent.
[[nodiscard]] std::optional<int> indexOfItemId(const QUuid &id, const QList<QUuid> &ids);

// The selection after `id` leaves `ids` (the list before the removal): the
// next entry, else the previous one, else none (also when `id` is absent).
[[nodiscard]] std::optional<QUuid> selectionAfterRemoval(const QUuid &id, const QList<QUuid> &ids);

// One arrow-key step from `selection` through `ids` laid out by `layout`.
[[nodiscard]] Outcome moveOutcome(Direction direction, const std::optional<QUuid> &selection,
    const QList<QUuid> &ids, const ClipboardItemKeyboardLayout &layout);

} // namespace ClipboardItemKeyboardNavigation
