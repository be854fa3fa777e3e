#include "PasteboardClassification.h"

#include <QUrl>

const QStringList &imagePasteboardTypes()
{
    static const QStringList types { NSPasteboardTypeTIFF, NSPasteboardTypePNG, PasteboardTypeJPEG,
        PasteboardTypeGIF, PasteboardTypeBMP, PasteboardTypeHEIC };
    return types;
}

const QStringList &sensitivePasteboardTypes()
{
    static const QStringList types { PasteboardTypeConcealed, PasteboardTypeTransient };
    return types;
}

bool pasteboardTypesContain(const QString &type, const QStringList &types)
{
    for (const QString &candidate : types) {
        if (candidate == type)
            return true;
    }
    return false;
}

bool isWebLinkString(const QString &string)
{
    // The scheme is compared as the string spells it: QUrl lower-cases the
    // scheme it reports, so it cannot tell "HTTPS:" from "https:".
    // Only the first characters can hold the colon after "http" or
    // "https": a long text is not searched through.
    const qsizetype colon = QStringView(string).left(6).indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QStringView scheme = QStringView(string).left(colon);
    if (scheme != u"http" && scheme != u"https")
        return false;
    // An address never holds white space or control characters: a sentence
    // that starts with an address is text. Other stray characters ("|",
    // "{") are common in real addresses and tolerated.
    for (const QChar c : string) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return QUrl(string, QUrl::TolerantMode).isValid();
}

namespace {

bool isFile(const PasteboardSnapshot &pasteboard)
{
    const QList<QUrl> urls = pasteboard.urls();
    return !urls.isEmpty() && urls.constFirst().isLocalFile();
}

bool isImage(const PasteboardSnapshot &pasteboard)
{
    const QStringList types = pasteboard.types();
    for (const QString &type : imagePasteboardTypes()) {
        if (pasteboardTypesContain(type, types))
            return true;
    }
    return false;
}

bool isLink(const PasteboardSnapshot &pasteboard)
{
    const std::optional<QString> string = pasteboard.string(NSPasteboardTypeString);
    return string && isWebLinkString(*string);
}

bool isText(const PasteboardSnapshot &pasteboard)
{
    return pasteboard.string(NSPasteboardTypeString).has_value();
}

} // namespace

ClipboardItemEntity::ItemType detectItemType(const PasteboardSnapshot &pasteboard)
{
    using ItemType = ClipboardItemEntity::ItemType;
    using Test = bool (*)(const PasteboardSnapshot &);
    struct Rule
    {
        ItemType type;
        Test test;
    };
    // The order is the priority: a copied file also offers an icon image,
    // and an image copied from a page also offers its address as text.
    static constexpr Rule rules[] = {
        { ItemType::file, isFile },
        { ItemType::image, isImage },
        { ItemType::link, isLink },
        { ItemType::text, isText },
    };
    for (const Rule &rule : rules) {
        if (rule.test(pasteboard))
            return rule.type;
    }
    return ItemType::text;
}

bool isSensitivePasteboard(const PasteboardSnapshot &pasteboard)
{
    const QStringList types = pasteboard.types();
    for (const QString &marker : sensitivePasteboardTypes()) {
        if (pasteboardTypesContain(marker, types))
            return true;
    }
    return false;
}
