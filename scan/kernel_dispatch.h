#pragma once

#include <memory>
#include <span>

#include "scan/kernel.h"

namespace zelmor {

struct KernelOptions {
  // AVX2 code where the processor has it; tests turn it off to check the
  // portable code.
  bool allow_avx2 = true;
};

// The kernel for this work: chosen by the limit and the number of patterns,
// and by what the processor can run. Every choice gives the same sites.
std::unique_ptr<SiteKernel> choose_kernel(std::span<const PatternClasses> patterns, int limit,
                                          const KernelOptions& options = {});

}  // namespace zelmor
