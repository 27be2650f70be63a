#pragma once

#include <memory>
#include <span>

#include "scan/kernel.h"

namespace zelmor {

// The kernel that compares 256 starts at a time against one pattern: per
// pattern letter a bitmap of the starts where it misses, folded into
// bit-sliced saturating mismatch counters, and a pattern is left as soon as
// every one of the 256 starts is over the limit. Its work grows with the
// total of the patterns' letters, so it suits a few dozen patterns; the lane
// kernel wins once there are hundreds. Limits 0, 1 and 2; patterns of 1 to
// kMaxPatternLetters letters (std::invalid_argument otherwise). `avx2`: the
// AVX2 build, which the caller has made sure the processor has.
std::unique_ptr<SiteKernel> make_position_kernel(std::span<const PatternClasses> patterns, int limit,
                                                 bool avx2);

}  // namespace zelmor
