#pragma once

#include <QtGlobal>
#include <span>

// The allowed value nearest to `value`. The list is walked in order and a
// later element wins only when it is strictly nearer, so a tie keeps the
// earlier element. Values at or beyond either end give that end, which also
// keeps the distance arithmetic from overflowing for extreme stored values.
// `allowed` must be non-empty and ascending.
[[nodiscard]] inline qint64 snapToNearestAllowed(qint64 value, std::span<const qint64> allowed)
{
    if (value <= allowed.front())
        return allowed.front();
    if (value >= allowed.back())
        return allowed.back();
    qint64 best = allowed.front();
    qint64 bestDistance = value - best;
    for (const qint64 candidate : allowed.subspan(1)) {
        const qint64 distance = candidate > value ? candidate - value : value - candidate;
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}
