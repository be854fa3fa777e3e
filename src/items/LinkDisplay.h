#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QJSEngine;
class QQmlEngine;

// What link rows and cards show of a link entry.
namespace LinkDisplay {

// Characters one line of a link row or card can show at the widest window;
// web texts are cut to this many per line before they reach the layout, so a
// page that supplied megabytes never costs a layout of megabytes.
inline constexpr int charactersPerLine = 300;

// The address without its scheme: every "https://" removed, then every
// "http://" (literal, case-sensitive, anywhere in the text).
[[nodiscard]] QString displayURL(const QString &url);

// A title or description from a web page as plain text for `lines` lines:
// control characters become spaces (line breaks too, for a single line), and
// the text is cut after `lines` x charactersPerLine user-perceived
// characters with "…" appended. None stays none; an empty text stays empty.
[[nodiscard]] std::optional<QString> webText(const std::optional<QString> &text, int lines);

// The preview-image address: the stored text parsed as a URL; none when it
// is absent, empty or does not parse.
[[nodiscard]] std::optional<QUrl> previewImageURL(const std::optional<QString> &text);

} // namespace LinkDisplay

// The link derivations for QML (singleton `LinkDisplay` of Velmora.Items).
// Absent values are undefined on both sides.
class LinkDisplayQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(LinkDisplay)
    QML_SINGLETON

public:
    explicit LinkDisplayQml(QObject *parent = nullptr);
    static LinkDisplayQml *create(QQmlEngine *, QJSEngine *);

    // The entry's text as the address line ("" when absent).
    Q_INVOKABLE [[nodiscard]] QString displayURL(const QVariant &url) const;
    Q_INVOKABLE [[nodiscard]] QVariant webText(const QVariant &text, int lines) const;
    Q_INVOKABLE [[nodiscard]] QVariant previewImageURL(const QVariant &text) const;
};
