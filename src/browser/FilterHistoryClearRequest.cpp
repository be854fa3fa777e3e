/*
 * Turns a filter and a list of entries into a snapshot of what clearing would delete, then words
 * the confirmation for it. The snapshot holds ids and a count, not pointers to entries, so it
 * stays readable after entries go away. Title and message are worked out on each call from the
 * stored filter, name and count, chosen first by the filter's kind and then, for a type filter, by
 * entry type.
 */
#include "FilterHistoryClearRequest.h"

#include "ClipboardItemEntity.h"
#include "Localization.h"

FilterHistoryClearRequest FilterHistoryClearRequest::make(const ClipboardFilter &filter,
    const QList<ClipboardItemEntity *> &items, const QString &appDisplayName)
{
    FilterHistoryClearRequest request;
    request.filter = filter;
    request.appDisplayName = appDisplayName;
    // The filter decides what is clearable. Clearing later makes the same call on the then current
    // list and deletes only entries whose ids were kept here.
    const QList<ClipboardItemEntity *> targets = filter.clearableItems(items);
    request.itemIds.reserve(targets.size());
    for (const ClipboardItemEntity *item : targets)
        request.itemIds.append(item->id());
    // Taken from the ids so that the two agree; with nothing clearable it is 0 and isValid() is
    // false.
    request.itemCount = int(request.itemIds.size());
    return request;
}

QString FilterHistoryClearRequest::filterHistoryClearTitle() const
{
    using ItemType = ClipboardItemEntity::ItemType;
    switch (filter.kind()) {
    case ClipboardFilter::Kind::allItems:
    case ClipboardFilter::Kind::bookmarked:
        return {};
    case ClipboardFilter::Kind::app:
        return localizedFormat(QStringLiteral("alert_delete_app_history_title"), appDisplayName);
    case ClipboardFilter::Kind::type:
        // Only a type filter gets past this switch, so itemType() is read for no other kind.
        break;
    }
    switch (filter.itemType()) {
    case ItemType::text:
        return localizedText(QStringLiteral("alert_delete_text_history_title"));
    case ItemType::link:
        return localizedText(QStringLiteral("alert_delete_link_history_title"));
    case ItemType::file:
        return localizedText(QStringLiteral("alert_delete_file_history_title"));
    case ItemType::image:
        return localizedText(QStringLiteral("alert_delete_image_history_title"));
    }
    return {};
}

QString FilterHistoryClearRequest::filterHistoryClearMessage() const
{
    using ItemType = ClipboardItemEntity::ItemType;
    switch (filter.kind()) {
    case ClipboardFilter::Kind::allItems:
    case ClipboardFilter::Kind::bookmarked:
        return {};
    case ClipboardFilter::Kind::app:
        return localizedFormat(
            QStringLiteral("alert_delete_non_bookmarked_app_message"), appDisplayName, itemCount);
    case ClipboardFilter::Kind::type:
        break;
    }
    switch (filter.itemType()) {
    case ItemType::text:
        return localizedFormat(
            QStringLiteral("alert_delete_non_bookmarked_text_message"), itemCount);
    case ItemType::link:
        return localizedFormat(
            QStringLiteral("alert_delete_non_bookmarked_links_message"), itemCount);
    case ItemType::file:
        return localizedFormat(
            QStringLiteral("alert_delete_non_bookmarked_files_message"), itemCount);
    case ItemType::image:
        return localizedFormat(
            QStringLiteral("alert_delete_non_bookmarked_images_message"), itemCount);
    }
    // Reached only when the type is none of the four above.
    return {};
}
