/*
 * Orders applications by name, using the same normalized key for a single comparison and for
 * sorting a whole list, so both agree.
 */
#include "ExcludedAppInfo.h"

#include <algorithm>

bool appNameLessThan(const QString &a, const QString &b)
{
    // Code points rather than UTF-16 units: U+1F600 starts with the unit D83D and would otherwise
    // sort before U+FF21.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

void sortExcludedAppInfosByName(QList<ExcludedAppInfo> &infos)
{
    // Normalize each name once rather than on every comparison.
    QList<std::pair<QList<uint>, ExcludedAppInfo>> keyed;
    keyed.reserve(infos.size());
    for (ExcludedAppInfo &info : infos)
        keyed.append(
            { info.appName.normalized(QString::NormalizationForm_C).toUcs4(), std::move(info) });
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    infos.clear();
    for (auto &item : keyed)
        infos.append(std::move(item.second));
}
