#pragma once

// The search folding lives with the store, which keeps every entry's folded
// text; the history browser folds its queries with the same function.
#include "SearchableText.h"
