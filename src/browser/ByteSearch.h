#pragma once

#include <cstddef>

// The first occurrence of `needle` in `text` (a byte string search, as
// memmem), or null. An empty needle is found at the start.
//
// Made for the history index, which searches many short texts and one
// long arena of texts per keystroke: no set-up per call, and on x86-64 a
// vector filter on two bytes of the needle, 32 (or 16) positions at a time,
// with a full comparison only where both bytes match.
[[nodiscard]] const char *findBytes(
    const char *text, size_t size, const char *needle, size_t needleSize);
