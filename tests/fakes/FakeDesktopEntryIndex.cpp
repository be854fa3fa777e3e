/*
 * Keeps the entries in a list and their icon colours in a hash under the same identifier; add()
 * and remove() change both together. An invalid colour stands for "no icon".
 */
#include "FakeDesktopEntryIndex.h"

DesktopEntry &FakeDesktopEntryIndex::add(
    const QString &id, const std::optional<QString> &name, QColor iconColor)
{
    remove(id);
    DesktopEntry entry;
    entry.id = id;
    entry.filePath = QStringLiteral("/fake/applications/%1.desktop").arg(id);
    entry.type = QStringLiteral("Application");
    entry.name = name;
    entry.icon = id;
    m_colors.insert(id, iconColor);
    m_entries.append(entry);
    // The reference points into the list, so use it before the next add() or remove(), which may
    // move or delete the entry.
    return m_entries.last();
}

void FakeDesktopEntryIndex::remove(const QString &id)
{
    m_entries.removeIf([&](const DesktopEntry &e) { return e.id == id; });
    m_colors.remove(id);
}

void FakeDesktopEntryIndex::setNoIcon(const QString &id)
{
    m_colors.insert(id, QColor());
}

std::optional<DesktopEntry> FakeDesktopEntryIndex::entry(const QString &id) const
{
    for (const DesktopEntry &e : m_entries) {
        if (e.id == id)
            return e;
    }
    return std::nullopt;
}

QList<DesktopEntry> FakeDesktopEntryIndex::entries() const
{
    return m_entries;
}

QImage FakeDesktopEntryIndex::icon(const DesktopEntry &entry, QSize size) const
{
    // Counted before the colour is checked, so look-ups that find no icon count too.
    ++m_iconRequests[entry.id];
    const QColor color = m_colors.value(entry.id);
    if (!color.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

int FakeDesktopEntryIndex::totalIconRequests() const
{
    int total = 0;
    for (int n : m_iconRequests)
        total += n;
    return total;
}
