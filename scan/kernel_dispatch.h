#pragma once

#include <memory>
#include <span>

#include "scan/kernel.h"

namespace zelmor {

struct KernelOptions {
  // AVX2 code where the processor has it; tests turn it off to check the
  // portable code.
  bool allow_avx2 = true;
  // Whether the caller uses the sites' mismatch counts: without, a kernel
  // may leave them 0 where that costs less.
  bool mismatches = true;
};

enum class KernelKind { reference, lanes, positions };

// Which kernel suits this work: the position kernel (scan/kernel_positions.h)
// while its estimated cost, which grows with the patterns' letters, stays
// below the lane kernel's, which grows with chunks of 64 to 256 patterns and
// the longest pattern; the reference for what neither takes.
KernelKind choose_kernel_kind(std::span<const PatternClasses> patterns, int limit);

// The kernel for this work: of the kind above, in the build the processor
// can run. Every choice gives the same sites.
std::unique_ptr<SiteKernel> choose_kernel(std::span<const PatternClasses> patterns, int limit,
                                          const KernelOptions& options = {});

}  // namespace zelmor
