#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

// One XDG desktop entry (a ".desktop" file), as far as Velmora reads it: the
// stand-in for another application's bundle. The desktop-file ID is the
// application's identifier everywhere in the program.
struct DesktopEntry
{
    QString id; // desktop-file ID: "org.gnome.TextEditor" for ".../org.gnome.TextEditor.desktop"
    QString filePath; // absolute path of the file
    QString type; // "Application", "Link", "Directory"
    std::optional<QString> name; // "Name", localized for the reader's locale keys
    QString icon; // "Icon": a theme icon name or an absolute path
    QString startupWMClass;
    QString exec;
    bool hidden = false; // "Hidden=true": the entry counts as deleted
    bool noDisplay = false; // "NoDisplay=true": not shown in application lists

    [[nodiscard]] bool isApplication() const { return type == QLatin1String("Application"); }
    // The program "Exec" starts: its first word, looked up in PATH when it is
    // not absolute, with symbolic links resolved. Empty when it cannot be found.
    [[nodiscard]] QString executablePath() const;
};

// Reads the "[Desktop Entry]" group of a file. None when the file cannot be
// read, is unreasonably large or has no such group. Safe on any thread.
[[nodiscard]] std::optional<DesktopEntry> readDesktopEntry(
    const QString &filePath, const QString &id, const QStringList &localeKeys);

// The keys of localized values to try, best first ("de_DE", "de"), for a list
// of UI languages in Qt's form ("de-DE").
[[nodiscard]] QStringList desktopEntryLocaleKeys(const QStringList &uiLanguages);
// The same for the user's system locale.
[[nodiscard]] QStringList desktopEntryLocaleKeys();

// The XDG "applications" folders in precedence order: $XDG_DATA_HOME's first,
// then each of $XDG_DATA_DIRS'. Read from the environment on every call.
[[nodiscard]] QStringList xdgApplicationDirectories();

// The icon an entry names (theme name or absolute path), or the theme's
// generic program icon when it names none that can be found, drawn at exactly
// `size` pixels. Null when there is no icon at all. Main thread only (icon
// themes are not thread-safe).
[[nodiscard]] QImage applicationIcon(const DesktopEntry &entry, QSize size);

// Draws the whole of `source` into a new image of exactly `size`.
[[nodiscard]] QImage drawnAtSize(const QImage &source, QSize size);
