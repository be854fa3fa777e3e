#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QJSEngine;
class QQmlEngine;

// What file rows and cards show of a file entry, from its stored file list
// (the decoded URLs; none when there is no list or it does not decode).
namespace FileDisplay {

// The separator between the size and the time of the detail line.
inline constexpr QChar detailSeparator = QChar(0x2022);

// The last component of a path, trailing slashes ignored ("/a/b/" gives
// "b", "/" gives "/").
[[nodiscard]] QString lastPathComponent(const QString &path);
// The path without its last component ("/a/b" gives "/a", "/a" gives "/").
[[nodiscard]] QString deletingLastPathComponent(const QString &path);

// One URL: its file name; any other count: "multiple_items_format" with the
// count (0 without a list).
[[nodiscard]] QString fileTitle(const std::optional<QList<QUrl>> &urls);

// None without a list. One URL: its folder; any other count: the folder the
// paths share (fileDisplayPath of the list and the stored path, "" when
// none). A leading home folder is shown as "~".
[[nodiscard]] std::optional<QString> fileDirectoryPath(const std::optional<QList<QUrl>> &urls,
    const std::optional<QString> &filePath, const QString &homePath);

// The formatted size, for sizes of at least one byte.
[[nodiscard]] std::optional<QString> fileSizeText(qint64 bytes, const QLocale &locale);

// The first URL of the list, the file to preview.
[[nodiscard]] std::optional<QUrl> firstFileURL(const std::optional<QList<QUrl>> &urls);

// The time of the detail line: the relative time in cards, wrapped in
// "file_modified_time_format" in rows.
[[nodiscard]] QString modifiedTimeText(
    const QDateTime &modified, const QDateTime &now, const QLocale &locale, bool card);

// The list as the page model hands it to QML (URL strings, or undefined).
[[nodiscard]] std::optional<QList<QUrl>> urlListFromVariant(const QVariant &value);

} // namespace FileDisplay

// The file derivations for QML (singleton `FileDisplay` of Velmora.Items), in
// the chosen language. `fileURLs` is the page model's role of that name.
class FileDisplayQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(FileDisplay)
    QML_SINGLETON
    Q_PROPERTY(QString separator READ separator CONSTANT)

public:
    explicit FileDisplayQml(QObject *parent = nullptr);
    static FileDisplayQml *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] QString separator() const { return QString(FileDisplay::detailSeparator); }
    Q_INVOKABLE [[nodiscard]] QString title(const QVariant &fileURLs) const;
    // undefined when there is no folder line.
    Q_INVOKABLE [[nodiscard]] QVariant directoryPath(
        const QVariant &fileURLs, const QVariant &filePath) const;
    // undefined when there is no size.
    Q_INVOKABLE [[nodiscard]] QVariant sizeText(qint64 bytes) const;
    // The local path of the first URL, "" when there is none.
    Q_INVOKABLE [[nodiscard]] QString previewPath(const QVariant &fileURLs) const;
    // "" when there is no date.
    Q_INVOKABLE [[nodiscard]] QString modifiedTimeText(
        const QVariant &modified, const QDateTime &now, bool card) const;
};
