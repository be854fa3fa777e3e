#pragma once

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

// One application as the excluded list and the application picker show it.
// Identity is the bundle identifier alone: two values with the same
// identifier are equal whatever their names and icons.
struct ExcludedAppInfo
{
    Q_GADGET
    Q_PROPERTY(QString bundleIdentifier MEMBER bundleIdentifier)
    Q_PROPERTY(QString appName MEMBER appName)
    Q_PROPERTY(QImage icon MEMBER icon)

public:
    QString bundleIdentifier;
    QString appName;
    QImage icon; // already sized by whoever built the value; null: no icon

    [[nodiscard]] const QString &id() const { return bundleIdentifier; }
    [[nodiscard]] bool hasIcon() const { return !icon.isNull(); }

    friend bool operator==(const ExcludedAppInfo &a, const ExcludedAppInfo &b)
    {
        return a.bundleIdentifier == b.bundleIdentifier;
    }
    friend bool operator!=(const ExcludedAppInfo &a, const ExcludedAppInfo &b) { return !(a == b); }
};

Q_DECLARE_METATYPE(ExcludedAppInfo)

// Plain string order, not localized: the names are compared by their Unicode
// code points after canonical composition (NFC), so capitals come before
// lower-case letters and a name typed in decomposed form sorts with its
// composed twin.
[[nodiscard]] bool appNameLessThan(const QString &a, const QString &b);

// Sorts ascending by appName in the order above; equal names keep their order.
void sortExcludedAppInfosByName(QList<ExcludedAppInfo> &infos);
