// A smoke run (VELMORA_BENCH_SMOKE set, as bench/run-smoke does) checks that
// every benchmark still builds, runs and ends without error; it measures
// nothing. Each workload shrinks to a token size and runs once, so the whole
// set takes well under a minute.
#pragma once

#include <cstdlib>

namespace BenchSmoke {

inline bool active()
{
    static const bool smoke = std::getenv("VELMORA_BENCH_SMOKE") != nullptr;
    return smoke;
}

// `measured` in a measuring run, `smoke` in a smoke run.
template <typename T> T size(T measured, T smoke)
{
    return active() ? smoke : measured;
}

inline int iterations(int measured)
{
    return active() ? 1 : measured;
}

} // namespace BenchSmoke
