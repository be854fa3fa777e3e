#pragma once

#include "DesktopEntryIndex.h"

#include <QColor>
#include <QHash>

// An in-memory index: entries added by the test, icons drawn as plain
// squares of a colour per identifier. Counts icon look-ups per identifier.
class FakeDesktopEntryIndex : public DesktopEntryIndex
{
public:
    // Adds (or replaces) an application entry; returns it.
    DesktopEntry &add(const QString &id, const std::optional<QString> &name = std::nullopt,
        QColor iconColor = Qt::red);
    void remove(const QString &id);
    // The entry exists but has no icon at all.
    void setNoIcon(const QString &id);

    [[nodiscard]] std::optional<DesktopEntry> entry(const QString &id) const override;
    [[nodiscard]] QList<DesktopEntry> entries() const override;
    [[nodiscard]] QImage icon(const DesktopEntry &entry, QSize size) const override;

    [[nodiscard]] int iconRequests(const QString &id) const { return m_iconRequests.value(id); }
    [[nodiscard]] int totalIconRequests() const;
    void resetCounts() { m_iconRequests.clear(); }

private:
    QList<DesktopEntry> m_entries;
    QHash<QString, QColor> m_colors;
    mutable QHash<QString, int> m_iconRequests;
};
