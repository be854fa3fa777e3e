#pragma once

#include "ClipboardItemAction.h"
#include "ClipboardItemKeyboardNavigation.h"

#include <QJSValue>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class ApplicationKeyMonitor;
class QKeyEvent;

// Keyboard work of a history view: arrows move the selection through the
// entries shown, Tab / Shift-Tab move the focus through the selected entry's
// action buttons, Return (or keypad Enter) copies the entry or performs the
// focused action, Escape drops the action focus.
//
// It keeps no selection of its own: `selectionOwner` (the window's view
// model) holds it, and every read and write goes through that object's
// `selectedItemId` and `focusedActionIndex` properties (QUuid, QString or
// QVariant; none is a null id / empty text / invalid variant, and -1 or an
// invalid variant for the index). The owner's own setter rules (a new
// selection drops the focused action) therefore apply.
//
// An invisible item placed in the view: keys are judged by its window, and
// only while that window has the focus, nothing is suspended, no popup is
// open and no text field is being edited.
//
// With a `focusRegion` (the list or grid the entries are in) the window
// has a focus chain of its own as well: the keys act while the keyboard
// focus is in the region or on nothing in particular; on any other control
// (a sidebar, a header button) only Right is taken, to enter the entries.
// In the region, Up and Down with nothing selected select the first entry
// as Right does. A key that selects an entry gives the region the focus,
// and whenever the window's focus falls on nothing the region takes it, so
// some control always has it.
class ClipboardItemKeyboardNavigationModifier : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *selectionOwner READ selectionOwner WRITE setSelectionOwner NOTIFY
            selectionOwnerChanged)
    Q_PROPERTY(QVariantList itemIds READ itemIdList WRITE setItemIdList NOTIFY itemIdsChanged)
    Q_PROPERTY(bool isGridLayout READ isGridLayout WRITE setGridLayout NOTIFY layoutChanged)
    Q_PROPERTY(int columnCount READ columnCount WRITE setColumnCount NOTIFY layoutChanged)
    Q_PROPERTY(bool isSuspended READ isSuspended WRITE setSuspended NOTIFY isSuspendedChanged)
    // A function (id) -> list of ClipboardItemAction values.
    Q_PROPERTY(QJSValue actionsForItem READ actionsForItemFunction WRITE setActionsForItemFunction
            NOTIFY actionsForItemChanged)
    Q_PROPERTY(
        QQuickItem *focusRegion READ focusRegion WRITE setFocusRegion NOTIFY focusRegionChanged)

public:
    using ActionsForItem = std::function<QList<ClipboardItemAction>(const QUuid &)>;

    explicit ClipboardItemKeyboardNavigationModifier(QQuickItem *parent = nullptr);
    ~ClipboardItemKeyboardNavigationModifier() override;

    [[nodiscard]] QObject *selectionOwner() const { return m_owner; }
    void setSelectionOwner(QObject *owner);

    [[nodiscard]] const QList<QUuid> &itemIds() const { return m_itemIds; }
    void setItemIds(const QList<QUuid> &ids);
    [[nodiscard]] QVariantList itemIdList() const;
    void setItemIdList(const QVariantList &ids);

    [[nodiscard]] ClipboardItemKeyboardLayout layout() const { return m_layout; }
    void setLayout(const ClipboardItemKeyboardLayout &layout);
    [[nodiscard]] bool isGridLayout() const { return m_layout.isGrid(); }
    void setGridLayout(bool grid);
    [[nodiscard]] int columnCount() const { return m_columnCount; }
    void setColumnCount(int count);

    [[nodiscard]] bool isSuspended() const { return m_suspended; }
    void setSuspended(bool suspended);

    void setActionsForItem(ActionsForItem actions);
    [[nodiscard]] QJSValue actionsForItemFunction() const { return m_actionsFunction; }
    void setActionsForItemFunction(const QJSValue &function);
    [[nodiscard]] QList<ClipboardItemAction> actionsFor(const QUuid &id) const;

    // The selection and focused index as read through the owner now.
    [[nodiscard]] std::optional<QUuid> selection() const;
    [[nodiscard]] std::optional<int> focusedIndex() const;

    // The key rules, without the window tests (which the key monitor makes
    // before calling it): true when the key is consumed. The suspension
    // flag is honoured here.
    bool handleKeyDown(const QKeyEvent &event);

    // Drops a selection no longer among the entries and a focused index
    // beyond the selected entry's actions. Runs after every change of the
    // inputs or of the owner's selection.
    Q_INVOKABLE void reconcileSelection();

    // The next selection when `id` leaves `ids` (strings or ids), for QML:
    // an empty text when there is none.
    Q_INVOKABLE static QString selectionAfterRemoval(const QVariant &id, const QVariantList &ids);

    [[nodiscard]] ApplicationKeyMonitor *keyMonitor() const { return m_monitor.get(); }

    [[nodiscard]] QQuickItem *focusRegion() const { return m_focusRegion; }
    void setFocusRegion(QQuickItem *region);
    // Whether `focus` (the window's active focus item) leaves the keys to
    // the entries: inside the region, or on nothing in particular (none,
    // the window's root, or a container of the region that takes no focus).
    [[nodiscard]] bool focusLeavesKeysToEntries(QQuickItem *focus) const;

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

Q_SIGNALS:
    void selectionOwnerChanged();
    void itemIdsChanged();
    void layoutChanged();
    void isSuspendedChanged();
    void actionsForItemChanged();
    void focusRegionChanged();
    // Copy this entry back to the pasteboard (Return without focused action).
    void copyRequested(const QString &itemId);
    // Perform an action (a ClipboardItemAction value) on an entry.
    void performActionRequested(const QString &itemId, int action);

private:
    bool cycleFocusedAction(bool backwards);
    bool activateSelection();
    bool moveSelection(ClipboardItemKeyboardNavigation::Direction direction);
    [[nodiscard]] bool hasValidSelection() const;
    void writeSelection(const std::optional<QUuid> &id);
    void writeFocusedIndex(const std::optional<int> &index);
    void connectOwner();
    void inputsChanged();
    bool judgeKey(const QKeyEvent &event);
    bool enterWithVerticalArrow(const QKeyEvent &event);
    void giveRegionFocus();
    void watchWindowFocus(QQuickWindow *window);
    void focusFellOnNothing();

    QPointer<QObject> m_owner;
    QList<QMetaObject::Connection> m_ownerConnections;
    QList<QUuid> m_itemIds;
    ClipboardItemKeyboardLayout m_layout = ClipboardItemKeyboardLayout::list();
    int m_columnCount = 1;
    bool m_suspended = false;
    ActionsForItem m_actions;
    QJSValue m_actionsFunction;
    std::unique_ptr<ApplicationKeyMonitor> m_monitor;
    bool m_reconciling = false;
    QPointer<QQuickItem> m_focusRegion;
    QMetaObject::Connection m_windowFocusConnection;
    QMetaObject::Connection m_windowActiveConnection;
};

// A QUuid from what QML hands over (an id, its text, or nothing).
[[nodiscard]] std::optional<QUuid> uuidFromVariant(const QVariant &value);
