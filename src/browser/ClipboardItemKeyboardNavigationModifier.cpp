/*
 * Turns key presses in a window into moves of the selected entry, its focused action, and requests
 * to copy or act. The monitor hands each key to judgeKey, which looks at the keyboard focus first
 * and then lets handleKeyDown apply the key rules; true means the key was used. The selection and
 * the focused action are not stored here but read from and written to two properties of the
 * selection owner by name. Changes of the identifiers, the layout, the actions, the suspension or
 * the owner's properties lead to reconcileSelection, which drops what no longer fits.
 */
#include "ClipboardItemKeyboardNavigationModifier.h"

#include "ApplicationKeyMonitor.h"

#include <QKeyEvent>
#include <QMetaProperty>
#include <QQuickWindow>

using namespace ClipboardItemKeyboardNavigation;

namespace {

const char *const selectedItemIdName = "selectedItemId";
const char *const focusedActionIndexName = "focusedActionIndex";

// With no owner, or an owner without the property, the result is an invalid QMetaProperty. Readers
// take that as no value and writers do nothing, so an owner may lack either property.
QMetaProperty ownerProperty(const QObject *owner, const char *name)
{
    if (!owner)
        return {};
    const QMetaObject *meta = owner->metaObject();
    const int index = meta->indexOfProperty(name);
    return index < 0 ? QMetaProperty() : meta->property(index);
}

constexpr Qt::KeyboardModifiers relevantModifiers
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

// Every form of no identifier ends up as nullopt: an invalid or null variant, an empty text, the
// null QUuid, and text that does not parse, since QUuid makes a null identifier of it.
std::optional<QUuid> uuidFromVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.metaType() == QMetaType::fromType<QUuid>()) {
        const QUuid id = value.value<QUuid>();
        return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
    }
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    const QUuid id(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

ClipboardItemKeyboardNavigationModifier::ClipboardItemKeyboardNavigationModifier(QQuickItem *parent)
    : QQuickItem(parent)
    , m_monitor(std::make_unique<ApplicationKeyMonitor>(
          this, [this](const QKeyEvent &event) { return judgeKey(event); }))
{
    // Draws nothing and takes no room.
    setFlag(ItemHasContents, false);
    setAcceptedMouseButtons(Qt::NoButton);
}

ClipboardItemKeyboardNavigationModifier::~ClipboardItemKeyboardNavigationModifier()
{
    // QObject would cut these connections itself, but only after the members of this class are
    // gone. Doing it here, together with removing the monitor, keeps a late signal or key from
    // reaching a half-destroyed object.
    disconnect(m_windowFocusConnection);
    disconnect(m_windowActiveConnection);
    m_monitor->remove();
    for (const auto &connection : std::as_const(m_ownerConnections))
        disconnect(connection);
}

void ClipboardItemKeyboardNavigationModifier::setSelectionOwner(QObject *owner)
{
    if (m_owner == owner)
        return;
    m_owner = owner;
    connectOwner();
    Q_EMIT selectionOwnerChanged();
    reconcileSelection();
}

void ClipboardItemKeyboardNavigationModifier::connectOwner()
{
    for (const auto &connection : std::as_const(m_ownerConnections))
        disconnect(connection);
    m_ownerConnections.clear();
    if (!m_owner)
        return;
    // The slot is found by its text signature, so it must stay known to the meta-object system
    // under exactly this name; a rename would still compile but leave the owner's changes unheard.
    // A property without a notify signal is skipped, and its changes are then noticed only at the
    // next reconcile.
    const int slot = metaObject()->indexOfMethod("reconcileSelection()");
    for (const char *name : { selectedItemIdName, focusedActionIndexName }) {
        const QMetaProperty property = ownerProperty(m_owner, name);
        if (property.hasNotifySignal())
            m_ownerConnections.append(
                connect(m_owner, property.notifySignal(), this, metaObject()->method(slot)));
    }
}

void ClipboardItemKeyboardNavigationModifier::setItemIds(const QList<QUuid> &ids)
{
    if (m_itemIds == ids)
        return;
    m_itemIds = ids;
    Q_EMIT itemIdsChanged();
    reconcileSelection();
}

QVariantList ClipboardItemKeyboardNavigationModifier::itemIdList() const
{
    QVariantList list;
    list.reserve(m_itemIds.size());
    for (const QUuid &id : m_itemIds)
        list.append(id.toString(QUuid::WithoutBraces));
    return list;
}

void ClipboardItemKeyboardNavigationModifier::setItemIdList(const QVariantList &ids)
{
    QList<QUuid> parsed;
    parsed.reserve(ids.size());
    for (const QVariant &value : ids) {
        // Values that are no identifier are left out, so later ones move up: of four values with
        // one unreadable, three positions remain for navigation.
        if (const auto id = uuidFromVariant(value))
            parsed.append(*id);
    }
    setItemIds(parsed);
}

void ClipboardItemKeyboardNavigationModifier::setLayout(const ClipboardItemKeyboardLayout &layout)
{
    // The count is remembered apart from the layout, because a list layout carries 0. After
    // grid(4) and then list(), setGridLayout(true) therefore returns to 4 columns.
    if (layout.isGrid())
        m_columnCount = layout.columnCount();
    if (m_layout == layout)
        return;
    m_layout = layout;
    Q_EMIT layoutChanged();
    reconcileSelection();
}

void ClipboardItemKeyboardNavigationModifier::setGridLayout(bool grid)
{
    setLayout(grid ? ClipboardItemKeyboardLayout::grid(m_columnCount)
                   : ClipboardItemKeyboardLayout::list());
}

void ClipboardItemKeyboardNavigationModifier::setColumnCount(int count)
{
    if (m_columnCount == count)
        return;
    m_columnCount = count;
    // In a grid the new count changes the layout, and setLayout emits the signal and reconciles.
    // In a list the layout stays equal and setLayout would return early, so the signal is emitted
    // here.
    if (m_layout.isGrid())
        setLayout(ClipboardItemKeyboardLayout::grid(count));
    else
        Q_EMIT layoutChanged();
}

void ClipboardItemKeyboardNavigationModifier::setSuspended(bool suspended)
{
    if (m_suspended == suspended)
        return;
    m_suspended = suspended;
    Q_EMIT isSuspendedChanged();
    // Suspension stops only the keys; the selection is still brought in line with the entries
    // while it lasts.
    reconcileSelection();
}

void ClipboardItemKeyboardNavigationModifier::setActionsForItem(ActionsForItem actions)
{
    // The C++ callback and the script function exclude each other: each setter clears the other
    // source, as actionsFor would otherwise go on preferring the callback. There is no check for
    // an equal value, so each call emits and reconciles.
    m_actions = std::move(actions);
    m_actionsFunction = QJSValue();
    Q_EMIT actionsForItemChanged();
    reconcileSelection();
}

void ClipboardItemKeyboardNavigationModifier::setActionsForItemFunction(const QJSValue &function)
{
    m_actionsFunction = function;
    m_actions = nullptr;
    Q_EMIT actionsForItemChanged();
    reconcileSelection();
}

QList<ClipboardItemAction> ClipboardItemKeyboardNavigationModifier::actionsFor(
    const QUuid &id) const
{
    if (m_actions)
        return m_actions(id);
    if (!m_actionsFunction.isCallable())
        return {};
    const QJSValue result = m_actionsFunction.call({ QJSValue(id.toString(QUuid::WithoutBraces)) });
    QList<ClipboardItemAction> actions;
    if (!result.isArray())
        return actions;
    const int length = result.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < length; ++i) {
        const int value = result.property(quint32(i)).toInt();
        // Only numbers from Open to Delete become actions, which relies on Open staying the first
        // enumerator and Delete the last. A number outside is dropped, so the actions after it
        // move up by one index.
        if (value >= int(ClipboardItemAction::Open) && value <= int(ClipboardItemAction::Delete))
            actions.append(ClipboardItemAction(value));
    }
    return actions;
}

std::optional<QUuid> ClipboardItemKeyboardNavigationModifier::selection() const
{
    const QMetaProperty property = ownerProperty(m_owner, selectedItemIdName);
    return property.isValid() ? uuidFromVariant(property.read(m_owner)) : std::nullopt;
}

std::optional<int> ClipboardItemKeyboardNavigationModifier::focusedIndex() const
{
    const QMetaProperty property = ownerProperty(m_owner, focusedActionIndexName);
    if (!property.isValid())
        return std::nullopt;
    const QVariant value = property.read(m_owner);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const int index = value.toInt(&ok);
    // -1 stands for none in an int property; any other number is a value
    // (an index beyond the actions is kept and handled by the rules).
    if (!ok || (index == -1 && property.metaType() == QMetaType::fromType<int>()))
        return std::nullopt;
    return index;
}

void ClipboardItemKeyboardNavigationModifier::writeSelection(const std::optional<QUuid> &id)
{
    const QMetaProperty property = ownerProperty(m_owner, selectedItemIdName);
    if (!property.isValid())
        return;
    // How "none" is written depends on the property's type: a null QUuid, an empty string, or an
    // invalid variant for other types. uuidFromVariant reads each of these back as no selection,
    // so the two must be changed together.
    const QMetaType type = property.metaType();
    QVariant value;
    if (type == QMetaType::fromType<QUuid>())
        value = QVariant::fromValue(id.value_or(QUuid()));
    else if (type == QMetaType::fromType<QString>())
        value = id ? id->toString(QUuid::WithoutBraces) : QString();
    else
        value = id ? QVariant(id->toString(QUuid::WithoutBraces)) : QVariant();
    property.write(m_owner, value);
}

void ClipboardItemKeyboardNavigationModifier::writeFocusedIndex(const std::optional<int> &index)
{
    const QMetaProperty property = ownerProperty(m_owner, focusedActionIndexName);
    if (!property.isValid())
        return;
    // Mirrors focusedIndex: an int property cannot be empty, so -1 stands for none there, while
    // other types get an invalid variant.
    if (property.metaType() == QMetaType::fromType<int>())
        property.write(m_owner, index.value_or(-1));
    else
        property.write(m_owner, index ? QVariant(*index) : QVariant());
}

bool ClipboardItemKeyboardNavigationModifier::hasValidSelection() const
{
    const std::optional<QUuid> current = selection();
    return current && m_itemIds.contains(*current);
}

bool ClipboardItemKeyboardNavigationModifier::judgeKey(const QKeyEvent &event)
{
    // The monitor already knows the window has the focus. While a text is
    // edited, or an alert or menu is up, every key belongs to them.
    QWindow *window = m_monitor->hostWindow();
    if (ApplicationKeyMonitor::isEditingText(window) || ApplicationKeyMonitor::hasOpenPopup(window))
        return false;
    if (!m_focusRegion)
        return handleKeyDown(event);

    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    QQuickItem *focus = quickWindow ? quickWindow->activeFocusItem() : nullptr;
    const bool inRegion = focus && (focus == m_focusRegion || m_focusRegion->isAncestorOf(focus));
    if (focusLeavesKeysToEntries(focus)) {
        // The order matters: handleKeyDown declines Up and Down while nothing is selected, and
        // only then may enterWithVerticalArrow pick the first entry.
        if (!handleKeyDown(event) && !enterWithVerticalArrow(event))
            return false;
        // Checked after the key has acted: a Left that cleared the selection does not pull the
        // focus into the region, while an arrow that selected an entry does.
        if (!inRegion && hasValidSelection())
            giveRegionFocus();
        return true;
    }
    // Another control has the keyboard; it keeps every key but Right,
    // which enters the entries (at the selection, or the first entry).
    if (m_suspended || event.key() != Qt::Key_Right
        || (event.modifiers() & relevantModifiers) != Qt::NoModifier)
        return false;
    // A selection that is still listed is kept, so Right only brings the focus back to it.
    // Otherwise the same step as in the list selects the first entry, or nothing when there are
    // none.
    if (!hasValidSelection())
        moveSelection(Direction::Right);
    giveRegionFocus();
    return true;
}

bool ClipboardItemKeyboardNavigationModifier::enterWithVerticalArrow(const QKeyEvent &event)
{
    // The key rules pass Up and Down on while nothing is selected; the
    // entries are what has the keyboard then, so the arrows select the
    // first entry there as Right does (the list tells a screen reader that
    // the arrow keys select an entry).
    if (m_suspended || selection() || m_itemIds.isEmpty()
        || (event.modifiers() & relevantModifiers) != Qt::NoModifier
        || (event.key() != Qt::Key_Up && event.key() != Qt::Key_Down))
        return false;
    writeSelection(m_itemIds.first());
    return true;
}

namespace {

// No control in particular: no item, the window's root, or a focus scope
// that is no stop of the focus chain (a view's root, a loader whose view
// went away).
bool isNothingInParticular(const QQuickItem *focus)
{
    if (!focus || (focus->window() && focus == focus->window()->contentItem()))
        return true;
    return !focus->activeFocusOnTab() && focus->flags().testFlag(QQuickItem::ItemIsFocusScope);
}

} // namespace

bool ClipboardItemKeyboardNavigationModifier::focusLeavesKeysToEntries(QQuickItem *focus) const
{
    if (!m_focusRegion)
        return true;
    if (focus && (focus == m_focusRegion || m_focusRegion->isAncestorOf(focus)))
        return true;
    return isNothingInParticular(focus);
}

void ClipboardItemKeyboardNavigationModifier::setFocusRegion(QQuickItem *region)
{
    if (m_focusRegion == region)
        return;
    m_focusRegion = region;
    Q_EMIT focusRegionChanged();
}

void ClipboardItemKeyboardNavigationModifier::giveRegionFocus()
{
    if (m_focusRegion && m_focusRegion->isVisible())
        m_focusRegion->forceActiveFocus(Qt::OtherFocusReason);
}

void ClipboardItemKeyboardNavigationModifier::itemChange(
    ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // Sent both when the item enters a window and when it leaves one; the window is null on
    // leaving, which ends the watching.
    if (change == ItemSceneChange)
        watchWindowFocus(value.window);
}

void ClipboardItemKeyboardNavigationModifier::watchWindowFocus(QQuickWindow *window)
{
    // The old window's connections go first; otherwise an item moved to another window would still
    // react to focus changes in the one it left.
    disconnect(m_windowFocusConnection);
    disconnect(m_windowActiveConnection);
    m_windowFocusConnection = {};
    m_windowActiveConnection = {};
    if (!window)
        return;
    // Queued: the focus is still moving when the window reports it.
    m_windowFocusConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this,
        &ClipboardItemKeyboardNavigationModifier::focusFellOnNothing, Qt::QueuedConnection);
    m_windowActiveConnection = connect(window, &QWindow::activeChanged, this,
        &ClipboardItemKeyboardNavigationModifier::focusFellOnNothing, Qt::QueuedConnection);
}

void ClipboardItemKeyboardNavigationModifier::focusFellOnNothing()
{
    // The call arrives queued, so the window, its active state and its focus are read anew here
    // instead of being taken from the signal.
    QQuickWindow *quickWindow = window();
    if (!m_focusRegion || !quickWindow || !quickWindow->isActive())
        return;
    if (ApplicationKeyMonitor::hasOpenPopup(quickWindow))
        return;
    QQuickItem *focus = quickWindow->activeFocusItem();
    // A focus scope inside the region can also pass for nothing in particular; the ancestor test
    // leaves the focus there instead of moving it.
    if (isNothingInParticular(focus) && !(focus && m_focusRegion->isAncestorOf(focus)))
        giveRegionFocus();
}

bool ClipboardItemKeyboardNavigationModifier::handleKeyDown(const QKeyEvent &event)
{
    if (m_suspended)
        return false;
    // Keypad and group-switch flags are ignored, so the keypad's arrows and
    // Enter act like the others. A key held with Control, Alt or Meta is
    // left to the window's own shortcuts.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & relevantModifiers;
    const bool plain = modifiers == Qt::NoModifier;

    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift is allowed here, unlike for the other keys, since it only reverses the direction.
        // Shift-Tab may come as Backtab or as Tab with Shift, and both count as backwards.
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        return cycleFocusedAction(
            event.key() == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier));
    case Qt::Key_Escape:
        // Escape is used only to leave a focused action; with none focused it is passed on.
        if (!plain || !focusedIndex())
            return false;
        writeFocusedIndex(std::nullopt);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return plain && activateSelection();
    case Qt::Key_Left:
        return plain && moveSelection(Direction::Left);
    case Qt::Key_Right:
        return plain && moveSelection(Direction::Right);
    case Qt::Key_Down:
        return plain && moveSelection(Direction::Down);
    case Qt::Key_Up:
        return plain && moveSelection(Direction::Up);
    default:
        return false;
    }
}

bool ClipboardItemKeyboardNavigationModifier::cycleFocusedAction(bool backwards)
{
    if (!hasValidSelection())
        return false;
    const QList<ClipboardItemAction> actions = actionsFor(*selection());
    // With 3 actions and the focus on index 2, Tab goes to 0 and Shift-Tab to 1. An entry without
    // actions gets no focus, yet the key still counts as used.
    writeFocusedIndex(nextActionIndex(focusedIndex(), int(actions.size()), backwards));
    return true;
}

bool ClipboardItemKeyboardNavigationModifier::activateSelection()
{
    if (!hasValidSelection())
        return false;
    const QUuid id = *selection();
    const QString idText = id.toString(QUuid::WithoutBraces);
    const std::optional<int> focused = focusedIndex();
    if (!focused) {
        Q_EMIT copyRequested(idText);
        return true;
    }
    const QList<ClipboardItemAction> actions = actionsFor(id);
    // An index past the end of the actions requests nothing, but the key is still used and does
    // not fall back to copying.
    if (*focused >= 0 && *focused < actions.size())
        Q_EMIT performActionRequested(idText, int(actions.at(*focused)));
    return true;
}

bool ClipboardItemKeyboardNavigationModifier::moveSelection(Direction direction)
{
    // Any arrow first drops the action focus, even if the selection then stays where it is.
    const bool hadNoSelection = !selection().has_value();
    if (focusedIndex())
        writeFocusedIndex(std::nullopt);
    const Outcome outcome = moveOutcome(direction, selection(), m_itemIds, m_layout);
    switch (outcome.kind) {
    case Outcome::Kind::Select:
        writeSelection(outcome.id);
        return true;
    case Outcome::Kind::ClearSelection:
        writeSelection(std::nullopt);
        return true;
    case Outcome::Kind::None:
        // A step that leads nowhere is still used when something was selected, such as Down on the
        // last entry. Without a selection, Left, Up and Down are passed on, while Right is used
        // even for an empty list.
        return !(hadNoSelection && direction != Direction::Right);
    }
    return true;
}

void ClipboardItemKeyboardNavigationModifier::reconcileSelection()
{
    // The writes below make the owner emit the very signals connected to this slot; the flag stops
    // it from entering itself.
    if (m_reconciling || !m_owner)
        return;
    m_reconciling = true;
    const std::optional<QUuid> current = selection();
    if (!current) {
        if (focusedIndex())
            writeFocusedIndex(std::nullopt);
    } else if (!m_itemIds.contains(*current)) {
        writeSelection(std::nullopt);
        writeFocusedIndex(std::nullopt);
    } else if (const std::optional<int> focused = focusedIndex();
               focused && *focused >= actionsFor(*current).size()) {
        // Happens when the selection moves to an entry with fewer actions: index 3 fits a list of
        // four but not one of three, while index 2 would be kept.
        writeFocusedIndex(std::nullopt);
    }
    m_reconciling = false;
}

QString ClipboardItemKeyboardNavigationModifier::selectionAfterRemoval(
    const QVariant &id, const QVariantList &ids)
{
    const std::optional<QUuid> removed = uuidFromVariant(id);
    if (!removed)
        return {};
    QList<QUuid> list;
    for (const QVariant &value : ids) {
        if (const auto parsed = uuidFromVariant(value))
            list.append(*parsed);
    }
    // The full name is needed because this member hides the namespace's function of the same name.
    // The list must still contain the removed entry: from a, b, c, removing b gives c and removing
    // c gives b.
    const std::optional<QUuid> next
        = ClipboardItemKeyboardNavigation::selectionAfterRemoval(*removed, list);
    return next ? next->toString(QUuid::WithoutBraces) : QString();
}
