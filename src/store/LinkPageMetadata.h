#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <optional>

// What a link's page told about itself. A plain value handed from the page
// fetch to the step that writes it into the entry.
struct LinkPageMetadata
{
    // The page's title, trimmed and never empty.
    std::optional<QString> title;
    // The address that was fetched (the entry's address after
    // upgradedToHTTPS); set also when the fetch failed.
    QUrl url;
    // The absolute address of the page's preview image (http or https only).
    std::optional<QUrl> imageURL;
    // The page's description, trimmed and never empty.
    std::optional<QString> description;

    friend bool operator==(const LinkPageMetadata &, const LinkPageMetadata &) = default;
};

Q_DECLARE_METATYPE(LinkPageMetadata)
