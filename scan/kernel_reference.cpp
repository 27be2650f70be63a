/*
 * Tests each pattern at each start against its own copy of the patterns, and appends the starts
 * within the limit, ordered by offset, then pattern.
 */
#include "scan/kernel_reference.h"

#include <utility>

namespace zelmor {

namespace {

class ReferenceKernel : public SiteKernel {
 public:
  ReferenceKernel(std::span<const PatternClasses> patterns, int limit)
      : patterns_(patterns.begin(), patterns.end()), limit_(limit) {}

  // Places must be readable up to count - 1 plus the longest pattern's length; sites already in
  // the vector stay.
  void scan(const std::uint8_t* places, std::size_t count, std::vector<KernelSite>& sites) const override {
    for (std::size_t q = 0; q < count; ++q) {
      for (std::size_t p = 0; p < patterns_.size(); ++p) {
        const PatternClasses& pattern = patterns_[p];
        int mismatches = 0;
        // Leaves at limit_ + 1 misses, so the count is exact only for sites that are kept.
        for (std::size_t j = 0; j < pattern.size() && mismatches <= limit_; ++j) {
          // Bit c set means class c matches: 5 (binary 101) takes class 2, as 5 >> 2 & 1 is 1, but
          // misses class 1.
          if ((pattern[j] >> places[q + j] & 1) == 0) ++mismatches;
        }
        if (mismatches <= limit_) {
          KernelSite site;
          site.offset = static_cast<std::uint32_t>(q);
          site.pattern = static_cast<std::uint32_t>(p);
          site.mismatches = static_cast<std::uint32_t>(mismatches);
          sites.push_back(site);
        }
      }
    }
  }

 private:
  std::vector<PatternClasses> patterns_;
  int limit_;
};

}  // namespace

std::unique_ptr<SiteKernel> make_reference_kernel(std::span<const PatternClasses> patterns, int limit) {
  return std::make_unique<ReferenceKernel>(patterns, limit);
}

}  // namespace zelmor
