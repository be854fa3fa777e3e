#pragma once

#include "ClipboardItemEntity.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// What makes two entries the same content: their type and content text (one
// file: its path; several files: the whole list of paths, so two different
// selections from one folder stay two entries). Texts are compared after
// canonical Unicode normalisation; case and white space count.
//
// Comparing is cheap: equal texts are equal at once, and a text's canonical
// form is computed at most once per key (and not at all when the text is
// already canonical, which almost every copied text is).
struct DuplicateKey
{
    DuplicateKey() = default;
    DuplicateKey(ClipboardItemEntity::ItemType keyType, QString keyText)
        : type(keyType)
        , text(std::move(keyText))
    {
    }

    ClipboardItemEntity::ItemType type = ClipboardItemEntity::ItemType::text;
    QString text;

    // The canonical (NFC) form of `text`, computed on first use.
    [[nodiscard]] const QString &canonicalText() const;
    friend bool operator==(const DuplicateKey &a, const DuplicateKey &b);

private:
    mutable std::optional<QString> m_canonical;
};

// The key's content text of an entry's stored fields (raw type text,
// textContent, filePath, fileURLs); empty when the entry has no key.
[[nodiscard]] QString duplicateKeyText(const QString &type,
    const std::optional<QString> &textContent, const std::optional<QString> &filePath,
    const std::optional<QByteArray> &fileURLs);

// The canonical composition (NFC) of `text`. A text that is already
// canonical comes back as it is, without a copy; the check is one pass.
[[nodiscard]] QString canonicalText(const QString &text);

// A stable 64-bit digest of a key's canonical text (the same value in every
// run and build, since stores keep it). Equal keys have equal digests; a
// digest match is only a candidate, confirmed by comparing the keys.
[[nodiscard]] qint64 contentDigest(const QString &canonical);
// contentDigest(canonicalText(text)).
[[nodiscard]] qint64 duplicateKeyDigest(const QString &keyText);
