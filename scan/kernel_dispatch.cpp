#include "scan/kernel_dispatch.h"

#include <algorithm>

#include "input/motif_reader.h"

#include "scan/kernel_lanes.h"
#include "scan/kernel_positions.h"
#include "scan/kernel_reference.h"

namespace zelmor {

namespace {

// Nanoseconds per start, one thread, AVX2, as bench/kernel_bench measures
// them on random letters. The lane kernel pays per chunk of lanes and for
// every pair of places up to the longest pattern.
double lane_cost(std::size_t patterns, std::size_t longest, int limit) {
  static constexpr double kOneWord[] = {2.8, 4.7, 13.3};
  static constexpr double kTwoWords[] = {3.7, 5.5, 13.2};
  static constexpr double kPerFourWords[] = {3.4, 7, 13.5};
  const std::size_t l = static_cast<std::size_t>(limit);
  const double per_20_places = patterns <= 64 ? kOneWord[l]
                               : patterns <= 128
                                   ? kTwoWords[l]
                                   : kPerFourWords[l] * static_cast<double>((patterns + 255) / 256);
  return per_20_places * static_cast<double>(longest) / 20;
}

// The position kernel pays per pattern for the places it compares before
// every start of a block is over the limit: nearly always its first few.
double position_cost(std::span<const PatternClasses> patterns, int limit) {
  static constexpr double kPerPlace[] = {0.0025, 0.0045, 0.0113};
  static constexpr std::size_t kPlacesUsed[] = {9, 12, 14};
  const std::size_t l = static_cast<std::size_t>(limit);
  double places = 0;
  for (const PatternClasses& p : patterns) places += static_cast<double>(std::min(p.size(), kPlacesUsed[l]));
  return places * kPerPlace[l];
}

}  // namespace

KernelKind choose_kernel_kind(std::span<const PatternClasses> patterns, int limit) {
  if (limit < 0 || limit > 2 || patterns.size() > kMaxKernelPatterns) return KernelKind::reference;
  std::size_t longest = 0;
  bool every_length_fits = true;
  for (const PatternClasses& p : patterns) {
    longest = std::max(longest, p.size());
    every_length_fits = every_length_fits && !p.empty() && p.size() <= kMaxPatternLetters;
  }
  if (!patterns.empty() && every_length_fits &&
      position_cost(patterns, limit) < lane_cost(patterns.size(), longest, limit))
    return KernelKind::positions;
  return KernelKind::lanes;
}

std::unique_ptr<SiteKernel> choose_kernel(std::span<const PatternClasses> patterns, int limit,
                                          const KernelOptions& options) {
  const bool avx2 = options.allow_avx2 && processor_has_avx2();
  switch (choose_kernel_kind(patterns, limit)) {
    case KernelKind::reference: return make_reference_kernel(patterns, limit);
    case KernelKind::positions: return make_position_kernel(patterns, limit, avx2);
    case KernelKind::lanes: break;
  }
  // Narrow chunks for few patterns: every start pays for a whole chunk.
  const int words = patterns.size() <= 64 ? 1 : patterns.size() <= 128 ? 2 : 4;
  return make_lane_kernel(patterns, limit, words, avx2, options.mismatches);
}

}  // namespace zelmor
