/*
 * Works out where the selection and the action focus go next from the arguments alone; nothing is
 * stored here, so the caller has to write the result back. Entry positions are looked up from
 * identifiers on each call, so no old index survives a change of the list. An outcome of none
 * leaves the selection as it is, while ClearSelection asks for it to be dropped.
 */
#include "ClipboardItemKeyboardNavigation.h"

namespace ClipboardItemKeyboardNavigation {

std::optional<int> nextActionIndex(std::optional<int> current, int count, bool backwards)
{
    if (count <= 0)
        return std::nullopt;
    if (!current)
        return backwards ? count - 1 : 0;
    // Widen so an index far outside the list still lands inside it.
    const qint64 c = *current;
    const qint64 next = backwards ? (c + count - 1) % count : (c + 1) % count;
    // The remainder keeps the sign of the dividend: from -6 backwards with 4 actions, -3 % 4 is
    // -3, and adding 4 gives 1.
    return int(next < 0 ? next + count : next);
}

std::optional<int> indexOfItemId(const QUuid &id, const QList<QUuid> &ids)
{
    const qsizetype index = ids.indexOf(id);
    return index < 0 ? std::nullopt : std::optional<int>(int(index));
}

std::optional<QUuid> selectionAfterRemoval(const QUuid &id, const QList<QUuid> &ids)
{
    const std::optional<int> index = indexOfItemId(id, ids);
    if (!index)
        return std::nullopt;
    if (*index + 1 < ids.size())
        return ids.at(*index + 1);
    if (*index >= 1)
        return ids.at(*index - 1);
    return std::nullopt;
}

Outcome moveOutcome(Direction direction, const std::optional<QUuid> &selection,
    const QList<QUuid> &ids, const ClipboardItemKeyboardLayout &layout)
{
    const int n = int(ids.size());
    if (n == 0)
        return Outcome::none();
    const std::optional<int> found = selection ? indexOfItemId(*selection, ids) : std::nullopt;
    if (!found)
        return direction == Direction::Right ? Outcome::select(ids.first()) : Outcome::none();
    const int i = *found;

    if (!layout.isGrid()) {
        switch (direction) {
        case Direction::Up:
            return i > 0 ? Outcome::select(ids.at(i - 1)) : Outcome::none();
        case Direction::Down:
            return i + 1 < n ? Outcome::select(ids.at(i + 1)) : Outcome::none();
        case Direction::Left:
            return Outcome::clearSelection();
        case Direction::Right:
            return Outcome::none();
        }
        return Outcome::none();
    }

    // A column count of 0 would divide by zero below, so anything under 1 is one column.
    const int c = layout.columnCount() < 1 ? 1 : layout.columnCount();
    switch (direction) {
    case Direction::Left:
        return i % c != 0 ? Outcome::select(ids.at(i - 1)) : Outcome::clearSelection();
    case Direction::Right:
        // Right stops at the end of a row: with 3 columns, index 2 is in row 0 and index 3 in row
        // 1.
        return i + 1 < n && i / c == (i + 1) / c ? Outcome::select(ids.at(i + 1)) : Outcome::none();
    case Direction::Up:
        return i - c >= 0 ? Outcome::select(ids.at(i - c)) : Outcome::none();
    case Direction::Down:
        // A shorter last row is not rounded to: with 3 columns and 5 entries, Down from index 2
        // stays.
        return i + c < n ? Outcome::select(ids.at(i + c)) : Outcome::none();
    }
    return Outcome::none();
}

} // namespace ClipboardItemKeyboardNavigation
