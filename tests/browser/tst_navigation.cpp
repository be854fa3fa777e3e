/*
 * Checks how arrow keys, Tab, Return and Escape act on a selected clipboard entry and its focused
 * action, in a list or a grid. The navigation functions are tested with plain values first. The
 * modifier is then tested as a whole: it gets ids, layout and an action lookup, keeps the
 * selection and focus on an owner object, and reports copies and actions by signals. Entries are
 * ids made from their index, so that table rows can use small numbers, with -1 for none and -2 for
 * an id outside the list.
 */
#include "ClipboardItemAction.h"
#include "ClipboardItemKeyboardNavigation.h"
#include "ClipboardItemKeyboardNavigationModifier.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

using namespace ClipboardItemKeyboardNavigation;
using Kind = Outcome::Kind;

namespace {

// Writes the index as twelve decimal digits into the last group, so idAt(7) ends in 000000000007.
// The index must not be negative: a minus sign would make the text no valid id.
QUuid idAt(int index)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0')));
}

// The position in the list equals the index in the id, which is what indexOf() relies on to turn
// an id back into a number.
QList<QUuid> ids(int count)
{
    QList<QUuid> list;
    for (int i = 0; i < count; ++i)
        list.append(idAt(i));
    return list;
}

// The id outside every list, standing for an entry that has gone.
const QUuid staleId = QUuid(QStringLiteral("00000000-0000-4000-8000-999999999999"));

} // namespace

// Holds the selection the way the window's view model does: an unchanged
// value is stored without notifying, and a new selection drops the focused
// action.
class SelectionOwner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUuid selectedItemId READ selectedItemId WRITE setSelectedItemId NOTIFY
            selectedItemIdChanged)
    Q_PROPERTY(int focusedActionIndex READ focusedActionIndex WRITE setFocusedActionIndex NOTIFY
            focusedActionIndexChanged)

public:
    [[nodiscard]] QUuid selectedItemId() const { return m_selected; }
    // Select first and focus afterwards: a changed selection resets the focus, so a focus set
    // before it would be lost.
    void setSelectedItemId(const QUuid &id)
    {
        if (m_selected == id)
            return;
        m_selected = id;
        // A connected modifier may write a corrected selection back during this signal, so
        // m_selected can already differ from `id` when it returns.
        Q_EMIT selectedItemIdChanged();
        setFocusedActionIndex(-1);
    }
    [[nodiscard]] int focusedActionIndex() const { return m_focused; }
    void setFocusedActionIndex(int index)
    {
        // Equal values end here, which also stops a listener that writes the same value back from
        // starting an endless round of signals.
        if (m_focused == index)
            return;
        m_focused = index;
        Q_EMIT focusedActionIndexChanged();
    }

Q_SIGNALS:
    void selectedItemIdChanged();
    void focusedActionIndexChanged();

private:
    QUuid m_selected;
    // -1 stands for no focused action; 0 is already the first action.
    int m_focused = -1;
};

// The same state kept as a text and a variant, as a QML-side owner would.
class TextSelectionOwner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString selectedItemId MEMBER selectedItemId NOTIFY changed)
    Q_PROPERTY(QVariant focusedActionIndex MEMBER focusedActionIndex NOTIFY changed)

public:
    // Written through the property system, a changed value emits changed(); assigning to the
    // member directly emits nothing.
    QString selectedItemId;
    // Starts as an invalid variant, which here means no focus.
    QVariant focusedActionIndex;

Q_SIGNALS:
    void changed();
};

class TestNavigation : public QObject
{
    Q_OBJECT

private:
    // Entries 0 and 1 are links (four actions), the others text (three).
    static QList<ClipboardItemAction> actionsOf(const QUuid &id)
    {
        if (id == idAt(0) || id == idAt(1))
            return actionsForItemType(ClipboardItemEntity::ItemType::link);
        // Ids past the first 64, staleId among them, have no actions. The longest list in these
        // tests has 10 entries, so every listed entry is known.
        if (!ids(64).contains(id))
            return {};
        return actionsForItemType(ClipboardItemEntity::ItemType::text);
    }

    // Zero or fewer columns choose the list layout. The owner is attached last, when ids, layout
    // and actions are in place, so its state is never judged against a half-filled modifier.
    static void setUpModifier(ClipboardItemKeyboardNavigationModifier &modifier,
        SelectionOwner &owner, int count, int columns)
    {
        modifier.setItemIds(ids(count));
        modifier.setLayout(columns > 0 ? ClipboardItemKeyboardLayout::grid(columns)
                                       : ClipboardItemKeyboardLayout::list());
        modifier.setActionsForItem(&TestNavigation::actionsOf);
        modifier.setSelectionOwner(&owner);
    }

    // The reverse of idAt(), in the code of the tables: -1 for a null id and -2 for one that is
    // not in the list. With a count of 3, idAt(2) gives 2 and staleId gives -2.
    static int indexOf(const QUuid &id, int count)
    {
        if (id.isNull())
            return -1;
        const qsizetype index = ids(count).indexOf(id);
        return index < 0 ? -2 : int(index);
    }

private Q_SLOTS:
    void actionTable()
    {
        using enum ClipboardItemActionType::Value;
        using Type = ClipboardItemEntity::ItemType;
        // The order matters as much as the content, because a focused action is stored as an index
        // into such a list. Index 3 is Delete for a link, while for a text Delete is index 2.
        QCOMPARE(allClipboardItemActions(), (QList { Open, Copy, Bookmark, Delete }));
        QCOMPARE(actionsForItemType(Type::text), (QList { Copy, Bookmark, Delete }));
        QCOMPARE(actionsForItemType(Type::link), (QList { Open, Copy, Bookmark, Delete }));
        QCOMPARE(actionsForItemType(Type::file), (QList { Open, Copy, Bookmark, Delete }));
        QCOMPARE(actionsForItemType(Type::image), (QList { Copy, Bookmark, Delete }));
        // An unknown type gets the actions of a text, so Open is not offered.
        QCOMPARE(actionsForItemType(std::nullopt), (QList { Copy, Bookmark, Delete }));
        // Shared constants: a lookup hands out the same list every time.
        QCOMPARE(
            actionsForItemType(Type::link).constData(), actionsForItemType(Type::link).constData());
    }

    void layoutEquality()
    {
        QVERIFY(ClipboardItemKeyboardLayout::grid(4) == ClipboardItemKeyboardLayout::grid(4));
        QVERIFY(ClipboardItemKeyboardLayout::grid(4) != ClipboardItemKeyboardLayout::grid(3));
        // A grid without columns is not equal to a list, although the move table expects the same
        // moves from both.
        QVERIFY(ClipboardItemKeyboardLayout::grid(0) != ClipboardItemKeyboardLayout::list());
        QVERIFY(ClipboardItemKeyboardLayout::list() == ClipboardItemKeyboardLayout::list());
        // The id takes part in the comparison, not only the kind of outcome.
        QVERIFY(Outcome::select(idAt(1)) != Outcome::select(idAt(2)));
        QVERIFY(Outcome::none() != Outcome::clearSelection());
    }

    void nextActionIndex_data()
    {
        QTest::addColumn<int>("current"); // -1: none
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<int>("expected"); // -1: none

        // An empty list gives no index, even when a focus was set before.
        QTest::newRow("empty list") << 2 << 0 << false << -1;
        QTest::newRow("negative count") << -1 << -3 << true << -1;
        // Without a focus, going forwards enters at the first action and going backwards at the
        // last.
        QTest::newRow("no focus, forwards") << -1 << 4 << false << 0;
        QTest::newRow("no focus, backwards") << -1 << 4 << true << 3;
        QTest::newRow("forwards wraps") << 3 << 4 << false << 0;
        QTest::newRow("backwards wraps") << 0 << 4 << true << 3;
        QTest::newRow("forwards") << 1 << 3 << false << 2;
        // A focus beyond the count wraps by remainder and is not first cut to the last action: (7
        // + 1) mod 3 is 2, where cutting 7 to 2 and stepping on would give 0.
        QTest::newRow("beyond the count forwards") << 7 << 3 << false << 2;
        // Likewise backwards: (5 - 1) mod 3 is 1.
        QTest::newRow("beyond the count backwards") << 5 << 3 << true << 1;
    }
    void nextActionIndex()
    {
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(bool, backwards);
        QFETCH(int, expected);
        // The table writes no focus as -1, but the function takes an empty optional for it.
        const auto result = ClipboardItemKeyboardNavigation::nextActionIndex(
            current < 0 ? std::nullopt : std::optional<int>(current), count, backwards);
        QCOMPARE(result.value_or(-1), expected);
    }

    void selectionAfterRemoval_data()
    {
        QTest::addColumn<int>("removed"); // -2: an id not in the list
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected"); // -1: none

        // The entry that follows takes over the selection; only the last entry has none after it
        // and hands over to the one before, here from 2 to 1.
        QTest::newRow("last of three") << 2 << 3 << 1;
        QTest::newRow("first of three") << 0 << 3 << 1;
        QTest::newRow("middle of three") << 1 << 3 << 2;
        QTest::newRow("only entry") << 0 << 1 << -1;
        // An id that is not in the list yields no selection, not some entry near it.
        QTest::newRow("not in the list") << -2 << 3 << -1;
        QTest::newRow("empty list") << -2 << 0 << -1;
    }
    void selectionAfterRemoval()
    {
        QFETCH(int, removed);
        QFETCH(int, count);
        QFETCH(int, expected);
        const QUuid id = removed == -2 ? staleId : idAt(removed);
        // The list passed in still contains the removed entry, as its position decides which
        // neighbour is chosen.
        const auto next = ClipboardItemKeyboardNavigation::selectionAfterRemoval(id, ids(count));
        // Compared before the value is read, so both a missing and an unwanted result fail here.
        QCOMPARE(next.has_value(), expected >= 0);
        if (next)
            QCOMPARE(*next, idAt(expected));
        // The QML entry point agrees, with ids as texts.
        QVariantList texts;
        for (const QUuid &each : ids(count))
            texts.append(each.toString(QUuid::WithoutBraces));
        // In the text form, no selection is an empty string and not the text of a null id.
        QCOMPARE(ClipboardItemKeyboardNavigationModifier::selectionAfterRemoval(
                     id.toString(QUuid::WithoutBraces), texts),
            expected >= 0 ? idAt(expected).toString(QUuid::WithoutBraces) : QString());
    }

    void moveOutcome_data()
    {
        QTest::addColumn<int>("columns"); // 0: list, -1: grid of 0 columns
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected"); // -1 none, -2 stale
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("target");

        // The columns are declared as int, so directions and kinds are stored as numbers and
        // turned back in the test.
        const int L = int(Direction::Left), R = int(Direction::Right), U = int(Direction::Up),
                  D = int(Direction::Down);
        const int sel = int(Kind::Select), clr = int(Kind::ClearSelection), none = int(Kind::None);

        QTest::newRow("empty, right") << 0 << 0 << -1 << R << none << -1;
        QTest::newRow("empty, stale, down") << 4 << 0 << -2 << D << none << -1;
        // Right is the one arrow that enters the list from no selection; the other directions give
        // nothing.
        QTest::newRow("nothing selected, right") << 0 << 3 << -1 << R << sel << 0;
        QTest::newRow("nothing selected, down") << 0 << 3 << -1 << D << none << -1;
        QTest::newRow("nothing selected, left") << 4 << 3 << -1 << L << none << -1;
        // A selection that is no longer in the list moves like no selection at all.
        QTest::newRow("stale, right") << 0 << 3 << -2 << R << sel << 0;
        QTest::newRow("stale, up") << 0 << 3 << -2 << U << none << -1;
        QTest::newRow("list up") << 0 << 3 << 1 << U << sel << 0;
        QTest::newRow("list up at first") << 0 << 3 << 0 << U << none << -1;
        QTest::newRow("list down") << 0 << 3 << 1 << D << sel << 2;
        QTest::newRow("list down at last") << 0 << 3 << 2 << D << none << -1;
        // In a list there is nothing to the left, so Left gives up the selection, while Right does
        // nothing.
        QTest::newRow("list left") << 0 << 3 << 1 << L << clr << -1;
        QTest::newRow("list right") << 0 << 3 << 1 << R << none << -1;
        // Ten entries in four columns make the rows 0 to 3, 4 to 7, and 8 and 9. Entry 5 is in the
        // second row, second column, so its neighbours are 4, 6, 1 and 9.
        QTest::newRow("grid 4x10 left from 5") << 4 << 10 << 5 << L << sel << 4;
        QTest::newRow("grid 4x10 right from 5") << 4 << 10 << 5 << R << sel << 6;
        QTest::newRow("grid 4x10 up from 5") << 4 << 10 << 5 << U << sel << 1;
        QTest::newRow("grid 4x10 down from 5") << 4 << 10 << 5 << D << sel << 9;
        // Entry 4 starts its row: Left clears the selection there and does not go back to 3 in the
        // row above.
        QTest::newRow("grid 4x10 left from 4") << 4 << 10 << 4 << L << clr << -1;
        // Entry 7 ends its row, and Right does not run on to 8 in the next one.
        QTest::newRow("grid 4x10 right from 7") << 4 << 10 << 7 << R << none << -1;
        // Below 6 would be 6 + 4 = 10, past the last index 9. The move is refused and not bent to
        // the end of the shorter row.
        QTest::newRow("grid 4x10 down from 6") << 4 << 10 << 6 << D << none << -1;
        QTest::newRow("grid 4x10 up from 2") << 4 << 10 << 2 << U << none << -1;
        QTest::newRow("grid 4x10 right from last") << 4 << 10 << 9 << R << none << -1;
        // No columns act as a single one: Down goes from 0 to 1, Left clears and Right does
        // nothing.
        QTest::newRow("grid of 0 columns down") << -1 << 3 << 0 << D << sel << 1;
        QTest::newRow("grid of 0 columns left") << -1 << 3 << 1 << L << clr << -1;
        QTest::newRow("grid of 0 columns right") << -1 << 3 << 1 << R << none << -1;
    }
    void moveOutcome()
    {
        QFETCH(int, columns);
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(int, direction);
        QFETCH(int, kind);
        QFETCH(int, target);
        // The table's -1 becomes a grid with 0 columns here, since 0 itself already means the
        // list.
        const auto layout = columns == 0 ? ClipboardItemKeyboardLayout::list()
                                         : ClipboardItemKeyboardLayout::grid(qMax(columns, 0));
        const std::optional<QUuid> selection = selected == -1 ? std::nullopt
            : selected == -2                                  ? std::optional<QUuid>(staleId)
                             : std::optional<QUuid>(idAt(selected));
        const Outcome outcome = ClipboardItemKeyboardNavigation::moveOutcome(
            Direction(direction), selection, ids(count), layout);
        QCOMPARE(int(outcome.kind), kind);
        // The target counts only for a selecting outcome; the other rows carry -1 as a filler.
        if (outcome.kind == Kind::Select)
            QCOMPARE(outcome.id, idAt(target));
    }

    // The whole key table: which keys are taken, which pass, and what they
    // change, judged without a window.
    void keyTable_data()
    {
        QTest::addColumn<int>("columns"); // 0: list
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected"); // -1 none, -2 stale
        QTest::addColumn<int>("focused"); // -1 none
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<int>("expectedSelected"); // as `selected`
        QTest::addColumn<int>("expectedFocused");
        QTest::addColumn<QString>("call"); // "copy", an action name, or ""

        const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier,
                  alt = Qt::AltModifier, meta = Qt::MetaModifier, keypad = Qt::KeypadModifier;

        // Empty list.
        QTest::newRow("empty: right taken")
            << 0 << 0 << -1 << -1 << false << int(Qt::Key_Right) << none << true << -1 << -1 << "";
        // Whether a plain arrow is taken does not depend on whether it moves anything. Right is
        // always taken; the others are taken once an id is selected, even one that has gone, and
        // pass when nothing is selected.
        QTest::newRow("empty: down passes")
            << 0 << 0 << -1 << -1 << false << int(Qt::Key_Down) << none << false << -1 << -1 << "";
        QTest::newRow("empty: stale, down taken")
            << 0 << 0 << -2 << -1 << false << int(Qt::Key_Down) << none << true << -2 << -1 << "";
        QTest::newRow("empty: tab passes")
            << 0 << 0 << -1 << -1 << false << int(Qt::Key_Tab) << none << false << -1 << -1 << "";
        QTest::newRow("empty: return passes") << 0 << 0 << -1 << -1 << false << int(Qt::Key_Return)
                                              << none << false << -1 << -1 << "";
        // Nothing selected.
        QTest::newRow("none: right selects first")
            << 0 << 3 << -1 << -1 << false << int(Qt::Key_Right) << none << true << 0 << -1 << "";
        QTest::newRow("none: left passes")
            << 0 << 3 << -1 << -1 << false << int(Qt::Key_Left) << none << false << -1 << -1 << "";
        QTest::newRow("none: up passes")
            << 4 << 3 << -1 << -1 << false << int(Qt::Key_Up) << none << false << -1 << -1 << "";
        QTest::newRow("none: escape passes") << 0 << 3 << -1 << -1 << false << int(Qt::Key_Escape)
                                             << none << false << -1 << -1 << "";
        QTest::newRow("none: tab passes")
            << 0 << 3 << -1 << -1 << false << int(Qt::Key_Tab) << none << false << -1 << -1 << "";
        // A stale selection.
        QTest::newRow("stale: right selects first")
            << 0 << 3 << -2 << -1 << false << int(Qt::Key_Right) << none << true << 0 << -1 << "";
        QTest::newRow("stale: up taken, unchanged")
            << 0 << 3 << -2 << -1 << false << int(Qt::Key_Up) << none << true << -2 << -1 << "";
        // Return must not ask for a copy of an entry that has gone, so the key passes on.
        QTest::newRow("stale: return passes") << 0 << 3 << -2 << -1 << false << int(Qt::Key_Return)
                                              << none << false << -2 << -1 << "";
        // List moves.
        QTest::newRow("list: up on first taken")
            << 0 << 3 << 0 << -1 << false << int(Qt::Key_Up) << none << true << 0 << -1 << "";
        // Taken although nothing moves, so that an arrow at the edge does not reach another
        // handler.
        QTest::newRow("list: down on last taken")
            << 0 << 3 << 2 << -1 << false << int(Qt::Key_Down) << none << true << 2 << -1 << "";
        QTest::newRow("list: down moves")
            << 0 << 3 << 0 << -1 << false << int(Qt::Key_Down) << none << true << 1 << -1 << "";
        QTest::newRow("list: left clears")
            << 0 << 3 << 1 << -1 << false << int(Qt::Key_Left) << none << true << -1 << -1 << "";
        QTest::newRow("list: right taken")
            << 0 << 3 << 1 << -1 << false << int(Qt::Key_Right) << none << true << 1 << -1 << "";
        QTest::newRow("list: move drops focus")
            << 0 << 3 << 0 << 2 << false << int(Qt::Key_Down) << none << true << 1 << -1 << "";
        // The selection stays the same here, so the owner's own reset of the focus does not run;
        // the modifier has to drop the focus itself.
        QTest::newRow("list: blocked move drops focus")
            << 0 << 3 << 0 << 2 << false << int(Qt::Key_Up) << none << true << 0 << -1 << "";
        // The keypad flag says where the key sits and does not count as a held modifier.
        QTest::newRow("list: keypad arrow")
            << 0 << 3 << 0 << -1 << false << int(Qt::Key_Down) << keypad << true << 1 << -1 << "";
        // Grid moves.
        QTest::newRow("grid: left from 5")
            << 4 << 10 << 5 << -1 << false << int(Qt::Key_Left) << none << true << 4 << -1 << "";
        QTest::newRow("grid: right from 5")
            << 4 << 10 << 5 << -1 << false << int(Qt::Key_Right) << none << true << 6 << -1 << "";
        QTest::newRow("grid: up from 5")
            << 4 << 10 << 5 << -1 << false << int(Qt::Key_Up) << none << true << 1 << -1 << "";
        QTest::newRow("grid: down from 5")
            << 4 << 10 << 5 << -1 << false << int(Qt::Key_Down) << none << true << 9 << -1 << "";
        QTest::newRow("grid: left from 4 clears")
            << 4 << 10 << 4 << -1 << false << int(Qt::Key_Left) << none << true << -1 << -1 << "";
        QTest::newRow("grid: right from 7 taken")
            << 4 << 10 << 7 << -1 << false << int(Qt::Key_Right) << none << true << 7 << -1 << "";
        // The entry below would be 10, which does not exist, yet the key is still taken.
        QTest::newRow("grid: down from 6 taken")
            << 4 << 10 << 6 << -1 << false << int(Qt::Key_Down) << none << true << 6 << -1 << "";
        // Tab through the actions (entry 0 is a link: four actions).
        QTest::newRow("tab: focuses open")
            << 0 << 3 << 0 << -1 << false << int(Qt::Key_Tab) << none << true << 0 << 0 << "";
        QTest::newRow("shift-tab: focuses delete")
            << 0 << 3 << 0 << -1 << false << int(Qt::Key_Backtab) << shift << true << 0 << 3 << "";
        // Shift with Key_Tab goes backwards just as Key_Backtab does, so either form of the key
        // event works.
        QTest::newRow("shift+tab key: backwards")
            << 0 << 3 << 0 << -1 << false << int(Qt::Key_Tab) << shift << true << 0 << 3 << "";
        QTest::newRow("tab: wraps from 3")
            << 0 << 3 << 0 << 3 << false << int(Qt::Key_Tab) << none << true << 0 << 0 << "";
        QTest::newRow("shift-tab: wraps from 0")
            << 0 << 3 << 0 << 0 << false << int(Qt::Key_Backtab) << shift << true << 0 << 3 << "";
        // With Ctrl, Alt or Meta held, Tab is left to others and the focus stays as it was.
        QTest::newRow("ctrl-tab passes")
            << 0 << 3 << 0 << -1 << false << int(Qt::Key_Tab) << ctrl << false << 0 << -1 << "";
        QTest::newRow("alt-tab passes")
            << 0 << 3 << 0 << 1 << false << int(Qt::Key_Tab) << alt << false << 0 << 1 << "";
        QTest::newRow("meta-tab passes")
            << 0 << 3 << 0 << 1 << false << int(Qt::Key_Tab) << meta << false << 0 << 1 << "";
        // Return / Enter (entry 2 is text: copy, bookmark, delete).
        QTest::newRow("return copies") << 0 << 3 << 2 << -1 << false << int(Qt::Key_Return) << none
                                       << true << 2 << -1 << "copy";
        QTest::newRow("keypad enter copies") << 0 << 3 << 2 << -1 << false << int(Qt::Key_Enter)
                                             << keypad << true << 2 << -1 << "copy";
        // Entry 2 is a text, whose third action, index 2, is Delete.
        QTest::newRow("return performs delete") << 0 << 3 << 2 << 2 << false << int(Qt::Key_Return)
                                                << none << true << 2 << 2 << "Delete";
        // Entry 1 is a link, so index 0 is Open here, while for a text the same index would be
        // Copy.
        QTest::newRow("return performs open")
            << 0 << 3 << 1 << 0 << false << int(Qt::Key_Return) << none << true << 1 << 0 << "Open";
        // Index 5 is past the three actions of a text. The key is taken but asks for nothing: it
        // neither falls back to a copy nor repairs the focus.
        QTest::newRow("return, index beyond: taken, nothing")
            << 0 << 3 << 2 << 5 << false << int(Qt::Key_Return) << none << true << 2 << 5 << "";
        QTest::newRow("shift-return passes")
            << 0 << 3 << 2 << -1 << false << int(Qt::Key_Return) << shift << false << 2 << -1 << "";
        QTest::newRow("ctrl-return passes")
            << 0 << 3 << 2 << -1 << false << int(Qt::Key_Return) << ctrl << false << 2 << -1 << "";
        // Escape.
        QTest::newRow("escape clears focus")
            << 0 << 3 << 1 << 2 << false << int(Qt::Key_Escape) << none << true << 1 << -1 << "";
        // Escape is taken only while there is a focus to clear. Without one it passes and leaves
        // the selection alone.
        QTest::newRow("escape without focus passes")
            << 0 << 3 << 1 << -1 << false << int(Qt::Key_Escape) << none << false << 1 << -1 << "";
        QTest::newRow("shift-escape passes")
            << 0 << 3 << 1 << 2 << false << int(Qt::Key_Escape) << shift << false << 1 << 2 << "";
        // Modified arrows pass (Ctrl+Down is the load-more shortcut).
        QTest::newRow("shift-left passes")
            << 0 << 3 << 1 << -1 << false << int(Qt::Key_Left) << shift << false << 1 << -1 << "";
        // A passed key must leave the focus untouched as well, unlike a plain Down, which would
        // drop it.
        QTest::newRow("ctrl-down passes")
            << 0 << 3 << 1 << 1 << false << int(Qt::Key_Down) << ctrl << false << 1 << 1 << "";
        QTest::newRow("alt-up passes")
            << 0 << 3 << 1 << -1 << false << int(Qt::Key_Up) << alt << false << 1 << -1 << "";
        QTest::newRow("meta-right passes")
            << 0 << 3 << 1 << -1 << false << int(Qt::Key_Right) << meta << false << 1 << -1 << "";
        // Other keys.
        QTest::newRow("letter passes")
            << 0 << 3 << 1 << -1 << false << int(Qt::Key_A) << none << false << 1 << -1 << "";
        QTest::newRow("space passes")
            << 0 << 3 << 1 << 1 << false << int(Qt::Key_Space) << none << false << 1 << 1 << "";
        // Suspended: everything passes untouched.
        QTest::newRow("suspended: down")
            << 0 << 3 << 0 << -1 << true << int(Qt::Key_Down) << none << false << 0 << -1 << "";
        QTest::newRow("suspended: return")
            << 0 << 3 << 0 << -1 << true << int(Qt::Key_Return) << none << false << 0 << -1 << "";
        // Even a set focus does not make Escape act while the modifier is suspended.
        QTest::newRow("suspended: escape")
            << 0 << 3 << 0 << 1 << true << int(Qt::Key_Escape) << none << false << 0 << 1 << "";
        QTest::newRow("suspended: tab")
            << 0 << 3 << 0 << -1 << true << int(Qt::Key_Tab) << none << false << 0 << -1 << "";
    }
    void keyTable()
    {
        QFETCH(int, columns);
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(int, focused);
        QFETCH(bool, suspended);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, consumed);
        QFETCH(int, expectedSelected);
        QFETCH(int, expectedFocused);
        QFETCH(QString, call);

        SelectionOwner owner;
        ClipboardItemKeyboardNavigationModifier modifier;
        modifier.setItemIds(ids(count));
        modifier.setLayout(columns > 0 ? ClipboardItemKeyboardLayout::grid(columns)
                                       : ClipboardItemKeyboardLayout::list());
        modifier.setActionsForItem(&TestNavigation::actionsOf);
        modifier.setSuspended(suspended);
        modifier.setSelectionOwner(&owner);
        {
            // Keys can arrive between updates, while a stale selection or a
            // focus beyond the actions has not been repaired yet: set the
            // state without notifying, so no reconciliation runs.
            const QSignalBlocker block(&owner);
            // The selection is set before the focus because a changed selection resets the focus
            // to -1.
            owner.setSelectedItemId(selected == -1 ? QUuid()
                    : selected == -2               ? staleId
                                                   : idAt(selected));
            owner.setFocusedActionIndex(focused);
        }
        // The spies start after the setup, so they count only what the key itself causes.
        QSignalSpy copies(&modifier, &ClipboardItemKeyboardNavigationModifier::copyRequested);
        QSignalSpy performs(
            &modifier, &ClipboardItemKeyboardNavigationModifier::performActionRequested);

        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(modifier.handleKeyDown(event), consumed);
        // Read back as a table number, so a stale selection that is kept shows up as -2 and not as
        // none.
        QCOMPARE(indexOf(owner.selectedItemId(), count), expectedSelected);
        QCOMPARE(owner.focusedActionIndex(), expectedFocused);

        if (call == QLatin1String("copy")) {
            // A plain copy comes as its own signal with the id as a text without braces, and no
            // action may be reported beside it.
            QCOMPARE(copies.size(), 1);
            QCOMPARE(copies.at(0).at(0).toString(),
                owner.selectedItemId().toString(QUuid::WithoutBraces));
            QCOMPARE(performs.size(), 0);
        } else if (!call.isEmpty()) {
            QCOMPARE(copies.size(), 0);
            QCOMPARE(performs.size(), 1);
            // The signal's second argument is the action. Its enum name is looked up because the
            // table names actions by text.
            const auto meta = QMetaEnum::fromType<ClipboardItemAction>();
            QCOMPARE(QString::fromLatin1(meta.valueToKey(performs.at(0).at(1).toInt())), call);
        } else {
            // Rows with an empty call must stay silent, also when the key was taken.
            QCOMPARE(copies.size(), 0);
            QCOMPARE(performs.size(), 0);
        }
    }

    void reconcileAfterUpdate()
    {
        SelectionOwner owner;
        ClipboardItemKeyboardNavigationModifier modifier;
        setUpModifier(modifier, owner, 5, 0);

        // A valid focus on a valid selection is left alone.
        owner.setSelectedItemId(idAt(0));
        // Entry 0 is a link with four actions, so 3 is the last index that is still valid.
        owner.setFocusedActionIndex(3);
        // Only the fifth entry leaves, so neither the selection nor the focus has a reason to
        // change.
        modifier.setItemIds(ids(4));
        QCOMPARE(owner.selectedItemId(), idAt(0));
        QCOMPARE(owner.focusedActionIndex(), 3);

        // The selected entry's action list shrinks below the focus.
        modifier.setActionsForItem(
            [](const QUuid &) { return actionsForItemType(ClipboardItemEntity::ItemType::image); });
        QCOMPARE(owner.selectedItemId(), idAt(0));
        // An image has three actions, 0 to 2, so the focus on 3 is dropped while the selection
        // stays.
        QCOMPARE(owner.focusedActionIndex(), -1);

        // The selected entry leaves the list: both are dropped.
        owner.setFocusedActionIndex(1);
        // Entry 0 is missing from the new list, and with it the entry that the focus of 1 belonged
        // to.
        modifier.setItemIds({ idAt(1), idAt(2) });
        QCOMPARE(owner.selectedItemId(), QUuid());
        QCOMPARE(owner.focusedActionIndex(), -1);

        // The owner itself points at an entry that is not shown.
        owner.setSelectedItemId(staleId);
        QCOMPARE(owner.selectedItemId(), QUuid());

        // No selection: no focused action either.
        {
            // With signals on, the modifier would drop this focus at once, and the call below
            // would have nothing left to repair.
            const QSignalBlocker block(&owner);
            owner.setFocusedActionIndex(2);
        }
        // Suspending stops the keys but still brings the owner's state in order.
        modifier.setSuspended(true);
        QCOMPARE(owner.focusedActionIndex(), -1);
    }

    // An owner that keeps the selection as a text and the focus as a
    // variant (none: empty text / invalid variant) works the same way.
    void textOwner()
    {
        TextSelectionOwner owner;
        ClipboardItemKeyboardNavigationModifier modifier;
        QVariantList texts;
        for (const QUuid &id : ids(3))
            texts.append(id.toString(QUuid::WithoutBraces));
        // The ids come in as texts in a variant list, as they would from QML.
        modifier.setItemIdList(texts);
        modifier.setActionsForItem(&TestNavigation::actionsOf);
        modifier.setSelectionOwner(&owner);

        QVERIFY(modifier.handleKeyDown(QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier)));
        QCOMPARE(owner.selectedItemId, idAt(0).toString(QUuid::WithoutBraces));
        // Selecting an entry leaves the focus an invalid variant; a number such as -1 would count
        // as valid and fail here.
        QVERIFY(!owner.focusedActionIndex.isValid());
        QVERIFY(modifier.handleKeyDown(QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier)));
        // The first action is a valid variant holding 0, which must not be mistaken for no focus.
        QCOMPARE(owner.focusedActionIndex, QVariant(0));
        QVERIFY(
            modifier.handleKeyDown(QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier)));
        // Escape goes back to the invalid variant and keeps the selection, which the next key
        // needs.
        QVERIFY(!owner.focusedActionIndex.isValid());
        QVERIFY(modifier.handleKeyDown(QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier)));
        // Entry 0 has nothing to its left, so Left clears the selection. The owner must get an
        // empty text, since a null id written out would be a row of zeros.
        QVERIFY(owner.selectedItemId.isEmpty());
    }
};

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
