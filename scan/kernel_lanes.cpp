#include "scan/kernel_lanes.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "input/motif_reader.h"
#include "scan/kernel_lanes_body.h"

namespace zelmor {

namespace lane_kernel {

KernelSite* resize_sites(std::vector<KernelSite>& sites, std::size_t size) {
  sites.resize(size);
  return sites.data();
}

std::size_t count_sites(const std::vector<KernelSite>& sites) { return sites.size(); }

}  // namespace lane_kernel

namespace {

using lane_kernel::MotifChunk;

// The patterns in lane order: pattern_of[lane], each lane's pattern; lanes past the last are padding.
template <int Words>
std::vector<MotifChunk<Words>> make_chunks(std::span<const PatternClasses> patterns,
                                           const std::vector<std::uint32_t>& pattern_of) {
  using Chunk = MotifChunk<Words>;
  using V = typename Chunk::V;
  std::vector<Chunk> chunks((patterns.size() + Chunk::kPatterns - 1) / Chunk::kPatterns);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    Chunk& chunk = chunks[c];
    chunk = Chunk{};
    chunk.first_pattern = static_cast<std::uint32_t>(c * Chunk::kPatterns);
    // miss[j][class]: the lanes whose letter j does not match a place of that class.
    V miss[2 * lane_kernel::kSteps][kPlaceClasses] = {};
    int longest = 0;
    for (int lane = 0; lane < Chunk::kPatterns; ++lane) {
      const std::size_t l = chunk.first_pattern + static_cast<std::size_t>(lane);
      const std::uint64_t bit = std::uint64_t{1} << (lane % 64);
      if (l >= patterns.size()) {
        chunk.padding[lane / 64] |= bit;
        continue;
      }
      const PatternClasses& pattern = patterns[pattern_of[l]];
      const int n = static_cast<int>(pattern.size());
      longest = std::max(longest, n);
      for (int j = 0; j < n; ++j) {
        for (int cls = 0; cls < kPlaceClasses; ++cls) {
          if ((pattern[static_cast<std::size_t>(j)] >> cls & 1) == 0) miss[j][cls][lane / 64] |= bit;
        }
      }
    }
    chunk.steps = (longest + 1) / 2;
    for (int a = 0; a < kPlaceClasses; ++a) {
      for (int b = 0; b < kPlaceClasses; ++b) {
        const std::size_t row = lane_kernel::kPairRow[static_cast<std::size_t>(a * kPlaceClasses + b)];
        for (int k = 0; k < lane_kernel::kSteps; ++k) {
          chunk.pair[row][k][0] = miss[2 * k][a] | miss[2 * k + 1][b];
          chunk.pair[row][k][1] = miss[2 * k][a] & miss[2 * k + 1][b];
        }
      }
    }
  }
  return chunks;
}

int longest_letters(std::span<const PatternClasses> patterns) {
  std::size_t longest = 0;
  for (const PatternClasses& p : patterns) {
    if (p.size() > kMaxPatternLetters) throw std::invalid_argument("lane kernel: patterns of up to 20 letters");
    longest = std::max(longest, p.size());
  }
  return static_cast<int>(longest);
}

// The steps a start costs with the lanes in this order: a pair of chunks
// goes as far as its longer one, unless `grouped`, where the second goes on
// alone.
std::size_t steps_per_start(std::span<const PatternClasses> patterns, const std::vector<std::uint32_t>& pattern_of,
                            std::size_t chunk_lanes, bool grouped) {
  std::vector<std::size_t> steps((patterns.size() + chunk_lanes - 1) / chunk_lanes);
  for (std::size_t l = 0; l < patterns.size(); ++l)
    steps[l / chunk_lanes] = std::max(steps[l / chunk_lanes], (patterns[pattern_of[l]].size() + 1) / 2);
  std::size_t total = 0;
  for (std::size_t c = 0; c + 1 < steps.size(); c += 2)
    total += grouped ? steps[c] + steps[c + 1] : 2 * std::max(steps[c], steps[c + 1]);
  if (steps.size() % 2) total += steps.back();
  return total;
}

// Each lane's pattern. Chunks whose patterns all end early stop there, so
// the lanes are grouped by length: the shortest patterns in the first
// chunk, and so on, each chunk's in pattern order. At limit 2, where a start
// has a site or two and their taking costs as much as the comparisons, the
// lanes' patterns cost more to look up than the steps saved; there, and
// where grouping saves no step, the lanes stay in pattern order (empty:
// lane and pattern are one).
std::vector<std::uint32_t> lane_patterns(std::span<const PatternClasses> patterns, int limit,
                                         std::size_t chunk_lanes) {
  if (limit >= 2) return {};
  std::vector<std::uint32_t> in_order(patterns.size());
  for (std::size_t p = 0; p < patterns.size(); ++p) in_order[p] = static_cast<std::uint32_t>(p);
  std::vector<std::uint32_t> grouped = in_order;
  std::stable_sort(grouped.begin(), grouped.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return patterns[a].size() < patterns[b].size(); });
  for (std::size_t c = 0; c < grouped.size(); c += chunk_lanes)
    std::sort(grouped.begin() + static_cast<std::ptrdiff_t>(c),
              grouped.begin() + static_cast<std::ptrdiff_t>(std::min(grouped.size(), c + chunk_lanes)));
  if (steps_per_start(patterns, grouped, chunk_lanes, true) < steps_per_start(patterns, in_order, chunk_lanes, false))
    return grouped;
  return {};
}

template <int Limit, int Words>
class LaneKernel : public SiteKernel {
 public:
  LaneKernel(std::span<const PatternClasses> patterns, bool avx2, bool mismatches)
      : longest_(longest_letters(patterns)),
        pattern_of_(lane_patterns(patterns, Limit, MotifChunk<Words>::kPatterns)),
        chunks_(make_chunks<Words>(patterns, pattern_of_.empty() ? identity(patterns.size()) : pattern_of_)),
        avx2_(avx2),
        mismatches_(mismatches) {}

  void scan(const std::uint8_t* places, std::size_t count, std::vector<KernelSite>& sites) const override {
    if (chunks_.empty()) return;
    const std::uint32_t* pattern_of = pattern_of_.empty() ? nullptr : pattern_of_.data();
#if defined(__x86_64__) || defined(__i386__)
    if (avx2_)
      return lane_kernel::scan_avx2<Limit, Words>(places, count, chunks_.data(), chunks_.size(), longest_,
                                                  pattern_of, mismatches_, sites);
#endif
    lane_kernel::scan_starts<Limit, Words>(places, count, chunks_.data(), chunks_.size(), longest_,
                                           pattern_of, mismatches_, sites);
  }

 private:
  static std::vector<std::uint32_t> identity(std::size_t n) {
    std::vector<std::uint32_t> lanes(n);
    for (std::size_t p = 0; p < n; ++p) lanes[p] = static_cast<std::uint32_t>(p);
    return lanes;
  }

  int longest_;
  std::vector<std::uint32_t> pattern_of_;
  std::vector<MotifChunk<Words>> chunks_;
  bool avx2_;
  bool mismatches_;
};

template <int Limit>
std::unique_ptr<SiteKernel> make_for_limit(std::span<const PatternClasses> patterns, int words, bool avx2,
                                           bool mismatches) {
  switch (words) {
    case 1: return std::make_unique<LaneKernel<Limit, 1>>(patterns, avx2, mismatches);
    case 2: return std::make_unique<LaneKernel<Limit, 2>>(patterns, avx2, mismatches);
    case 4: return std::make_unique<LaneKernel<Limit, 4>>(patterns, avx2, mismatches);
    default: throw std::invalid_argument("lane kernel: 1, 2 or 4 words to a chunk");
  }
}

}  // namespace

std::unique_ptr<SiteKernel> make_lane_kernel(std::span<const PatternClasses> patterns, int limit, int words,
                                             bool avx2, bool mismatches) {
  switch (limit) {
    case 0: return make_for_limit<0>(patterns, words, avx2, mismatches);
    case 1: return make_for_limit<1>(patterns, words, avx2, mismatches);
    case 2: return make_for_limit<2>(patterns, words, avx2, mismatches);
    default: throw std::invalid_argument("lane kernel: limits 0 to 2");
  }
}

bool processor_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace zelmor
