#include "scan/kernel_lanes.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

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

template <int Words>
std::vector<MotifChunk<Words>> make_chunks(std::span<const PatternClasses> patterns) {
  using Chunk = MotifChunk<Words>;
  std::vector<Chunk> chunks((patterns.size() + Chunk::kPatterns - 1) / Chunk::kPatterns);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    Chunk& chunk = chunks[c];
    chunk = Chunk{};
    chunk.first_pattern = static_cast<std::uint32_t>(c * Chunk::kPatterns);
    for (int lane = 0; lane < Chunk::kPatterns; ++lane) {
      const std::size_t p = chunk.first_pattern + static_cast<std::size_t>(lane);
      const std::uint64_t bit = std::uint64_t{1} << (lane % 64);
      if (p >= patterns.size()) {
        chunk.padding[lane / 64] |= bit;
        continue;
      }
      const PatternClasses& pattern = patterns[p];
      const int n = static_cast<int>(pattern.size());
      chunk.places = std::max(chunk.places, n);
      for (int j = 0; j < n; ++j) {
        for (int cls = 0; cls < kPlaceClasses; ++cls) {
          if ((pattern[static_cast<std::size_t>(j)] >> cls & 1) == 0) chunk.miss[j][cls][lane / 64] |= bit;
        }
      }
    }
  }
  return chunks;
}

template <int Limit, int Words>
class LaneKernel : public SiteKernel {
 public:
  LaneKernel(std::span<const PatternClasses> patterns, bool avx2)
      : chunks_(make_chunks<Words>(patterns)), avx2_(avx2) {}

  void scan(const std::uint8_t* places, std::size_t count, std::vector<KernelSite>& sites) const override {
    if (chunks_.empty()) return;
#if defined(__x86_64__) || defined(__i386__)
    if (avx2_)
      return lane_kernel::scan_avx2<Limit, Words>(places, count, chunks_.data(), chunks_.size(), sites);
#endif
    lane_kernel::scan_starts<Limit, Words>(places, count, chunks_.data(), chunks_.size(), sites);
  }

 private:
  std::vector<MotifChunk<Words>> chunks_;
  bool avx2_;
};

template <int Limit>
std::unique_ptr<SiteKernel> make_for_limit(std::span<const PatternClasses> patterns, int words, bool avx2) {
  switch (words) {
    case 1: return std::make_unique<LaneKernel<Limit, 1>>(patterns, avx2);
    case 2: return std::make_unique<LaneKernel<Limit, 2>>(patterns, avx2);
    case 4: return std::make_unique<LaneKernel<Limit, 4>>(patterns, avx2);
    default: throw std::invalid_argument("lane kernel: 1, 2 or 4 words to a chunk");
  }
}

}  // namespace

std::unique_ptr<SiteKernel> make_lane_kernel(std::span<const PatternClasses> patterns, int limit, int words,
                                             bool avx2) {
  switch (limit) {
    case 0: return make_for_limit<0>(patterns, words, avx2);
    case 1: return make_for_limit<1>(patterns, words, avx2);
    case 2: return make_for_limit<2>(patterns, words, avx2);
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
