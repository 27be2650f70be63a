#pragma once

#include <memory>
#include <span>

#include "scan/kernel.h"

namespace zelmor {

// The kernel that compares every pattern at once at each start: the patterns
// bit-sliced into 64-lane words, one lane per pattern, `words` (1, 2 or 4)
// words to a chunk, with saturating mismatch counters over the lanes. Its
// work per start grows with the number of chunks and the longest pattern,
// not with the sites. Limits 0, 1 and 2 only. `avx2`: the same code compiled
// for AVX2, which the caller has made sure the processor has. Without
// `mismatches`, the sites' mismatch counts may be left 0.
std::unique_ptr<SiteKernel> make_lane_kernel(std::span<const PatternClasses> patterns, int limit, int words,
                                             bool avx2, bool mismatches = true);

// Whether this processor runs AVX2 code.
bool processor_has_avx2();

}  // namespace zelmor
