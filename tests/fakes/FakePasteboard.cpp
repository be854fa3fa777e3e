#include "FakePasteboard.h"

void FakePasteboard::write(const PasteboardContents &contents)
{
    m_writes.append(contents);
    setContents(contents);
}

void FakePasteboard::setFormats(QList<Format> formats)
{
    m_formats = std::move(formats);
    ++m_changeCount;
}

void FakePasteboard::setContents(const PasteboardContents &contents)
{
    setFormats(pasteboardFormatsForContents(contents));
}

void FakePasteboard::clearByOwner()
{
    setFormats({});
}

bool FakePasteboard::read()
{
    ++m_formatReads;
    if (m_readsBeforeVanish == 0) {
        m_readsBeforeVanish = -1;
        clearByOwner();
    } else if (m_readsBeforeVanish > 0) {
        --m_readsBeforeVanish;
    }
    return !m_formats.isEmpty();
}

QStringList FakePasteboard::formats()
{
    QStringList names;
    if (!read())
        return names;
    for (const Format &format : m_formats)
        names.append(format.first);
    return names;
}

std::optional<QByteArray> FakePasteboard::formatData(const QString &mimeType)
{
    if (!read())
        return std::nullopt;
    for (const Format &format : m_formats) {
        if (format.first == mimeType)
            return format.second;
    }
    return std::nullopt;
}
