/*
 * Turns a desktop file into an entry, and an entry into a program path or an icon. The reader
 * collects the raw keys of the main group first and picks the fields afterwards, so the order of
 * keys in the file does not matter. The path and the icon are worked out only on request, from the
 * stored Exec and Icon texts. Every icon, from a file or from the theme, passes through the same
 * drawing step, which fixes its size and pixel format.
 */
#include "DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

namespace {

// Desktop files are a few kilobytes; anything far larger is not one, and
// reading it whole would only cost memory.
constexpr qint64 kMaxDesktopFileSize = 1024 * 1024;

// The escapes of string values: \s, \n, \t, \r and \\.
QString unescapeValue(QStringView raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A lone backslash at the end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out.append(c);
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        // An unknown escape keeps its backslash, which the Exec quoting relies on: \" passes
        // through here unchanged and is resolved when the first word is taken.
        default:
            out.append(c);
            out.append(next);
            break;
        }
    }
    return out;
}

// The first word of an Exec value, with its quoting removed.
QString firstExecWord(const QString &exec)
{
    QString word;
    qsizetype i = 0;
    while (i < exec.size() && exec.at(i).isSpace())
        ++i;
    // A quoted word may hold spaces, and a backslash makes the next character literal: "/opt/My
    // \"App\"/run" gives /opt/My "App"/run. Without a closing quote the word runs to the end.
    if (i < exec.size() && exec.at(i) == QLatin1Char('"')) {
        for (++i; i < exec.size(); ++i) {
            const QChar c = exec.at(i);
            if (c == QLatin1Char('"'))
                break;
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                word.append(exec.at(++i));
            else
                word.append(c);
        }
        return word;
    }
    // Outside quotes a backslash is an ordinary character.
    for (; i < exec.size() && !exec.at(i).isSpace(); ++i)
        word.append(exec.at(i));
    return word;
}

} // namespace

QString DesktopEntry::executablePath() const
{
    const QString word = firstExecWord(exec);
    if (word.isEmpty())
        return {};
    const QString found = QDir::isAbsolutePath(word) ? word : QStandardPaths::findExecutable(word);
    if (found.isEmpty())
        return {};
    // The canonical path is empty for a file that does not exist, so an absolute Exec path to a
    // missing program also gives an empty result.
    const QString canonical = QFileInfo(found).canonicalFilePath();
    return canonical;
}

std::optional<DesktopEntry> readDesktopEntry(
    const QString &filePath, const QString &id, const QStringList &localeKeys)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDesktopFileSize)
        return std::nullopt;
    // The reported size is not relied on alone, since a file can grow or be a special one that
    // reports zero. Asking for one byte beyond the limit shows whether there is more.
    const QByteArray bytes = file.read(kMaxDesktopFileSize + 1);
    if (bytes.size() > kMaxDesktopFileSize)
        return std::nullopt;

    const QString text = QString::fromUtf8(bytes);
    bool inGroup = false;
    bool sawGroup = false;
    QHash<QString, QString> values;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Every header sets this anew, so the keys of later groups, such as the Name of a
            // desktop action, do not mix with the entry's own.
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it. Only the first "=" separates,
        // so "Exec=env A=1 app" keeps the value "env A=1 app".
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        // Trimming comes before unescaping, so a space written as \s at either end of the value
        // survives.
        if (!values.contains(key)) // a repeated key is invalid; the first one counts
            values.insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
    }
    if (!sawGroup)
        return std::nullopt;

    DesktopEntry entry;
    entry.id = id;
    entry.filePath = QFileInfo(filePath).absoluteFilePath();
    entry.type = values.value(QStringLiteral("Type"));
    // The first key with a non-empty name wins, so the caller's order decides. The plain Name is
    // only the fallback, and without that too the name stays absent.
    for (const QString &locale : localeKeys) {
        const auto it = values.constFind(QStringLiteral("Name[%1]").arg(locale));
        if (it != values.constEnd() && !it->isEmpty()) {
            entry.name = *it;
            break;
        }
    }
    if (!entry.name) {
        const auto it = values.constFind(QStringLiteral("Name"));
        if (it != values.constEnd() && !it->isEmpty())
            entry.name = *it;
    }
    entry.icon = values.value(QStringLiteral("Icon"));
    entry.startupWMClass = values.value(QStringLiteral("StartupWMClass"));
    entry.exec = values.value(QStringLiteral("Exec"));
    // Only the exact text "true" counts; "True" or "1" leaves the flag off.
    entry.hidden = values.value(QStringLiteral("Hidden")) == QLatin1String("true");
    entry.noDisplay = values.value(QStringLiteral("NoDisplay")) == QLatin1String("true");
    return entry;
}

// Each language adds its regional key and then its bare one, without repeats: "de-DE", "de-AT"
// gives "de_DE", "de", "de_AT".
QStringList desktopEntryLocaleKeys(const QStringList &uiLanguages)
{
    QStringList keys;
    for (const QString &language : uiLanguages) {
        const QStringList parts = language.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (parts.isEmpty() || parts.first() == QLatin1String("C")
            || parts.first() == QLatin1String("POSIX"))
            continue;
        const QString lang = parts.first();
        if (parts.size() > 1) {
            // The last part counts as a region only by its shape, so a script is passed over:
            // "zh-Hant-TW" gives "zh_TW" and "zh", "zh-Hant" only "zh". Three characters admit
            // numeric regions such as "es-419".
            const QString &region = parts.last();
            const bool isRegion
                = (region.size() == 2 && region.at(0).isUpper()) || region.size() == 3;
            if (isRegion) {
                const QString key = lang + QLatin1Char('_') + region;
                if (!keys.contains(key))
                    keys.append(key);
            }
        }
        if (!keys.contains(lang))
            keys.append(lang);
    }
    return keys;
}

QStringList desktopEntryLocaleKeys()
{
    return desktopEntryLocaleKeys(QLocale::system().uiLanguages());
}

QStringList xdgApplicationDirectories()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

QImage drawnAtSize(const QImage &source, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return {};
    // Even at the right size the image is converted, so that callers get one pixel format on
    // either path.
    if (source.size() == size)
        return source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source is stretched to fill the whole rectangle; its aspect ratio is not kept.
    painter.drawImage(QRect(QPoint(0, 0), size), source);
    painter.end();
    return out;
}

namespace {

QImage imageFromFile(const QString &path, QSize size)
{
    QImageReader reader(path);
    if (!reader.canRead())
        return {};
    reader.setScaledSize(size); // vector images are rendered at the size, not scaled up
    // A failed read gives a null image, which the drawing step passes on as null.
    return drawnAtSize(reader.read(), size);
}

QImage imageFromTheme(const QString &name, QSize size)
{
    const QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        return {};
    // The ratio of 1.0 makes `size` count in device pixels. A theme may return a smaller pixmap
    // than asked for, hence the redraw to the exact size.
    const QPixmap pixmap = icon.pixmap(size, 1.0);
    return pixmap.isNull() ? QImage() : drawnAtSize(pixmap.toImage(), size);
}

} // namespace

QImage applicationIcon(const DesktopEntry &entry, QSize size)
{
    QImage image;
    if (!entry.icon.isEmpty()) {
        image = QDir::isAbsolutePath(entry.icon) ? imageFromFile(entry.icon, size)
                                                 : imageFromTheme(entry.icon, size);
    }
    // Reached when the entry names no icon and also when the named one could not be loaded.
    if (image.isNull())
        image = imageFromTheme(QStringLiteral("application-x-executable"), size);
    return image;
}
