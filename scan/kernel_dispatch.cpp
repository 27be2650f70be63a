#include "scan/kernel_dispatch.h"

#include "scan/kernel_lanes.h"
#include "scan/kernel_reference.h"

namespace zelmor {

std::unique_ptr<SiteKernel> choose_kernel(std::span<const PatternClasses> patterns, int limit,
                                          const KernelOptions& options) {
  if (limit < 0 || limit > 2 || patterns.size() > kMaxKernelPatterns) return make_reference_kernel(patterns, limit);
  const bool avx2 = options.allow_avx2 && processor_has_avx2();
  // Narrow chunks for few patterns: every start pays for a whole chunk.
  const int words = patterns.size() <= 64 ? 1 : patterns.size() <= 128 ? 2 : 4;
  return make_lane_kernel(patterns, limit, words, avx2);
}

}  // namespace zelmor
