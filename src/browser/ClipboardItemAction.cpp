/*
 * Maps an entry type to the actions it offers, using constant lists that are built on first call
 * and then returned by reference. Link and file entries put Open before the three actions that
 * text, image and untyped entries share.
 */
#include "ClipboardItemAction.h"

using enum ClipboardItemActionType::Value;

const QList<ClipboardItemAction> &allClipboardItemActions()
{
    static const QList<ClipboardItemAction> all { Open, Copy, Bookmark, Delete };
    return all;
}

const QList<ClipboardItemAction> &actionsForItemType(
    std::optional<ClipboardItemEntity::ItemType> type)
{
    static const QList<ClipboardItemAction> text { Copy, Bookmark, Delete };
    static const QList<ClipboardItemAction> link { Open, Copy, Bookmark, Delete };
    static const QList<ClipboardItemAction> file { Open, Copy, Bookmark, Delete };
    static const QList<ClipboardItemAction> image { Copy, Bookmark, Delete };
    static const QList<ClipboardItemAction> absent { Copy, Bookmark, Delete };
    if (!type)
        return absent;
    switch (*type) {
    case ClipboardItemEntity::ItemType::text:
        return text;
    case ClipboardItemEntity::ItemType::link:
        return link;
    case ClipboardItemEntity::ItemType::file:
        return file;
    case ClipboardItemEntity::ItemType::image:
        return image;
    }
    // Reached when the value matches none of the cases above; such a type gets the same list as no
    // type.
    return absent;
}
