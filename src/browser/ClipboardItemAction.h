#pragma once

#include "ClipboardItemEntity.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The four things an entry offers, in the order its action buttons appear.
// In QML: ClipboardItemAction.Open, .Copy, .Bookmark, .Delete.
namespace ClipboardItemActionType {
Q_NAMESPACE
QML_NAMED_ELEMENT(ClipboardItemAction)

enum class Value { Open, Copy, Bookmark, Delete };
Q_ENUM_NS(Value)

} // namespace ClipboardItemActionType

using ClipboardItemAction = ClipboardItemActionType::Value;

// Every case, in declaration order.
[[nodiscard]] const QList<ClipboardItemAction> &allClipboardItemActions();

// The action list of an entry type (none: no type given). The lists are
// shared constants; a lookup allocates nothing.
[[nodiscard]] const QList<ClipboardItemAction> &actionsForItemType(
    std::optional<ClipboardItemEntity::ItemType> type);
