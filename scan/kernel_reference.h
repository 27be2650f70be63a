#pragma once

#include <memory>
#include <span>

#include "scan/kernel.h"

namespace zelmor {

// The straightforward kernel: every pattern at every start, letter by letter.
// It takes any limit, and the faster kernels are held equal to it.
std::unique_ptr<SiteKernel> make_reference_kernel(std::span<const PatternClasses> patterns, int limit);

}  // namespace zelmor
