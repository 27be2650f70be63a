// Any bytes as patterns and places: every kernel, in every build, must give
// the straightforward kernel's sites in its order with its mismatch counts
// (or 0 for a count, where none was asked for).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "scan/kernel.h"
#include "scan/kernel_dispatch.h"
#include "scan/kernel_lanes.h"
#include "scan/kernel_positions.h"
#include "scan/kernel_reference.h"

namespace {

bool same(const std::vector<zelmor::KernelSite>& a, const std::vector<zelmor::KernelSite>& b,
          bool mismatches = true) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].offset != b[i].offset || a[i].pattern != b[i].pattern ||
        (a[i].mismatches != b[i].mismatches && (mismatches || b[i].mismatches != 0)))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // data[0]: the limit (0 to 2); data[1]: up to 256 patterns, each a length
  // byte and that many class sets; the rest: one place class per byte.
  if (size < 3) return 0;
  const int limit = data[0] % 3;
  const std::size_t wanted = 1 + std::size_t{data[1]};
  std::size_t at = 2;
  std::vector<zelmor::PatternClasses> patterns;
  std::size_t longest = 0;
  while (patterns.size() < wanted && at < size) {
    const std::size_t n = 1 + data[at++] % 20;
    if (at + n > size) break;
    zelmor::PatternClasses p;
    for (std::size_t i = 0; i < n; ++i) p.push_back(data[at++] & 31);
    longest = n > longest ? n : longest;
    patterns.push_back(p);
  }
  if (patterns.empty() || size - at < longest) return 0;
  // Exactly as many places as the starts need, so that a read past them is caught.
  std::vector<std::uint8_t> places;
  for (; at < size; ++at) places.push_back(data[at] % 6);
  places.shrink_to_fit();
  const std::size_t count = places.size() - (longest - 1);

  std::vector<zelmor::KernelSite> expected;
  zelmor::make_reference_kernel(patterns, limit)->scan(places.data(), count, expected);
  const bool avx2 = zelmor::processor_has_avx2();
  std::vector<std::unique_ptr<zelmor::SiteKernel>> kernels;
  kernels.push_back(zelmor::make_position_kernel(patterns, limit, false));
  kernels.push_back(zelmor::make_position_kernel(patterns, limit, avx2));
  // Narrow chunks too, so that a few dozen patterns already fill several
  // chunks of lanes, grouped by length.
  kernels.push_back(zelmor::make_lane_kernel(patterns, limit, 1, false));
  kernels.push_back(zelmor::make_lane_kernel(patterns, limit, 1, avx2));
  kernels.push_back(zelmor::make_lane_kernel(patterns, limit, 2, avx2));
  kernels.push_back(zelmor::make_lane_kernel(patterns, limit, 4, avx2));
  kernels.push_back(zelmor::choose_kernel(patterns, limit));
  for (const auto& kernel : kernels) {
    std::vector<zelmor::KernelSite> actual;
    kernel->scan(places.data(), count, actual);
    if (!same(expected, actual)) std::abort();
  }
  std::vector<zelmor::KernelSite> uncounted;
  zelmor::make_lane_kernel(patterns, limit, 4, avx2, false)->scan(places.data(), count, uncounted);
  if (!same(expected, uncounted, false)) std::abort();
  // The patterns over and over, past one and past two chunks of four words:
  // those chunks take their sites another way, and the repeats put several
  // sites in a word. On the first starts only, so that the reference keeps up.
  const std::size_t first_starts = count < 64 ? count : 64;
  std::vector<zelmor::PatternClasses> repeated;
  for (std::size_t past : {256, 512}) {
    while (repeated.size() <= past) repeated.insert(repeated.end(), patterns.begin(), patterns.end());
    std::vector<zelmor::KernelSite> expected_repeated;
    zelmor::make_reference_kernel(repeated, limit)->scan(places.data(), first_starts, expected_repeated);
    for (bool with_avx2 : {false, avx2}) {
      for (bool mismatches : {true, false}) {
        std::vector<zelmor::KernelSite> actual;
        zelmor::make_lane_kernel(repeated, limit, 4, with_avx2, mismatches)
            ->scan(places.data(), first_starts, actual);
        if (!same(expected_repeated, actual, mismatches)) std::abort();
      }
    }
  }
  return 0;
}
