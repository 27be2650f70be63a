#pragma once

#include <string_view>

#include "input/sequence_window.h"

namespace zelmor {

// Mismatches of a pattern of n letters against the window at its position.
// Stops as soon as the count exceeds the limit (the result is then limit + 1).
int count_mismatches(int n, std::string_view pattern, const SequenceWindow& window, int limit);

// The same with the pattern moved overhang places to the left: pattern letter
// i + overhang lies against window place i, and each of the last `overhang`
// places, which have no pattern letter, is one mismatch.
int count_overhang_mismatches(int n, std::string_view pattern, const SequenceWindow& window, int limit,
                              int overhang);

}  // namespace zelmor
