#include "scan/kernel_lanes.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "input/motif_reader.h"

namespace zelmor {

namespace {

constexpr int kMaxPlaces = static_cast<int>(kMaxPatternLetters);

// Words x 64 one-bit lanes, one lane per pattern. The alignment is spelled
// out: without it the compiler would align the type to 16 bytes in the
// portable code and expect 32 in the AVX2 code that reads the same data.
template <int Words>
struct LaneVectorOf {
  typedef std::uint64_t type __attribute__((vector_size(8 * Words), aligned(8 * Words)));
};
template <int Words>
using LaneVector = typename LaneVectorOf<Words>::type;

// The patterns bit-sliced, Words x 64 patterns to a chunk: miss[j][class] has
// the lane of a pattern set when its letter j does not match a place of that
// class; a pattern shorter than j + 1 letters has no letter j and never
// misses there.
template <int Words>
struct MotifChunk {
  using V = LaneVector<Words>;
  static constexpr int kPatterns = 64 * Words;
  V miss[kMaxPlaces][kPlaceClasses];
  V padding;  // lanes past the last pattern
  int places = 0;
  std::uint32_t first_pattern = 0;
};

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

// Bit-sliced saturating mismatch counters for the patterns of `Count` chunks
// at one start: a lane of `over` is set where the count exceeds Limit (or
// the lane holds no pattern); at_least_1 and at_least_2 give the count of
// the others. The chunks share the loads of the places.
template <int Limit, int Words, int Count>
[[gnu::always_inline]] inline void count_chunks(const std::uint8_t* places, const MotifChunk<Words>* chunks,
                                                int length, LaneVector<Words> (&over)[Count],
                                                LaneVector<Words> (&at_least_1)[Count],
                                                LaneVector<Words> (&at_least_2)[Count]) {
  static_assert(Limit >= 0 && Limit <= 2);
  using V = LaneVector<Words>;
  for (int c = 0; c < Count; ++c) {
    over[c] = chunks[c].padding;
    at_least_1[c] = V{};
    at_least_2[c] = V{};
  }
  // From this place on, every other place, the start is left once every
  // lane is over the limit: at limits 0 and 1 that is early for most starts.
  // At limit 2 with hundreds of patterns some lane is nearly always still
  // under it, and the tests cost more than they save.
  constexpr int kFirstCheck = Limit == 0 ? 6 : 9;
  for (int j = 0; j < length; ++j) {
    const std::uint8_t cls = places[j];
    for (int c = 0; c < Count; ++c) {
      const V miss = chunks[c].miss[j][cls];
      if constexpr (Limit == 2) {
        over[c] |= at_least_2[c] & miss;
        at_least_2[c] |= at_least_1[c] & miss;
        at_least_1[c] |= miss;
      } else if constexpr (Limit == 1) {
        over[c] |= at_least_1[c] & miss;
        at_least_1[c] |= miss;
      } else {
        over[c] |= miss;
      }
    }
    if (Limit < 2 && j + 1 >= kFirstCheck && (j + 1 - kFirstCheck) % 2 == 0) {
      std::uint64_t all = ~std::uint64_t{0};
      for (int c = 0; c < Count; ++c)
        for (int w = 0; w < Words; ++w) all &= over[c][w];
      if (all == ~std::uint64_t{0}) return;
    }
  }
}

template <int Words>
[[gnu::always_inline]] inline void add_sites(std::uint32_t offset, std::uint32_t first_pattern,
                                             const LaneVector<Words>& over,
                                             const LaneVector<Words>& at_least_1,
                                             const LaneVector<Words>& at_least_2,
                                             std::vector<KernelSite>& out) {
  // The words that hold a site, found without a branch per word: with a
  // site or two among hundreds of lanes, a test per word is mispredicted
  // as often as not.
  std::uint64_t all = ~std::uint64_t{0};
  for (int w = 0; w < Words; ++w) all &= over[w];
  if (all == ~std::uint64_t{0}) return;
  unsigned words = 0;
  for (int w = 0; w < Words; ++w) words |= static_cast<unsigned>(~over[w] != 0) << w;
  for (; words; words &= words - 1) {
    const int w = __builtin_ctz(words);
    for (std::uint64_t lanes = ~over[w]; lanes; lanes &= lanes - 1) {
      const int lane = __builtin_ctzll(lanes);
      KernelSite site;
      site.offset = offset;
      site.pattern = first_pattern + static_cast<std::uint32_t>(w * 64 + lane);
      site.mismatches = static_cast<std::uint32_t>((at_least_1[w] >> lane & 1) + (at_least_2[w] >> lane & 1));
      out.push_back(site);
    }
  }
}

// Every start of [0, count), every pattern at once per start, two chunks at
// a time. Sites come out in start order, then pattern order.
template <int Limit, int Words>
[[gnu::always_inline]] inline void scan_starts(const std::uint8_t* places, std::size_t count,
                                               const std::vector<MotifChunk<Words>>& chunks,
                                               std::vector<KernelSite>& out) {
  using V = LaneVector<Words>;
  const std::size_t pairs = chunks.size() / 2;
  for (std::size_t q = 0; q < count; ++q) {
    const std::uint8_t* at = places + q;
    const auto offset = static_cast<std::uint32_t>(q);
    for (std::size_t p = 0; p < pairs; ++p) {
      const MotifChunk<Words>* pair = &chunks[2 * p];
      V over[2], one[2], two[2];
      count_chunks<Limit, Words, 2>(at, pair, std::max(pair[0].places, pair[1].places), over, one, two);
      add_sites<Words>(offset, pair[0].first_pattern, over[0], one[0], two[0], out);
      add_sites<Words>(offset, pair[1].first_pattern, over[1], one[1], two[1], out);
    }
    if (chunks.size() % 2) {
      const MotifChunk<Words>& last = chunks.back();
      V over[1], one[1], two[1];
      count_chunks<Limit, Words, 1>(at, &last, last.places, over, one, two);
      add_sites<Words>(offset, last.first_pattern, over[0], one[0], two[0], out);
    }
  }
}

template <int Limit, int Words>
void scan_portable(const std::uint8_t* places, std::size_t count,
                   const std::vector<MotifChunk<Words>>& chunks, std::vector<KernelSite>& out) {
  scan_starts<Limit, Words>(places, count, chunks, out);
}

#if defined(__x86_64__) || defined(__i386__)
template <int Limit, int Words>
[[gnu::target("avx2")]] void scan_avx2(const std::uint8_t* places, std::size_t count,
                                       const std::vector<MotifChunk<Words>>& chunks,
                                       std::vector<KernelSite>& out) {
  scan_starts<Limit, Words>(places, count, chunks, out);
}
#endif

template <int Limit, int Words>
class LaneKernel : public SiteKernel {
 public:
  LaneKernel(std::span<const PatternClasses> patterns, bool avx2)
      : chunks_(make_chunks<Words>(patterns)), scan_(&scan_portable<Limit, Words>) {
#if defined(__x86_64__) || defined(__i386__)
    if (avx2) scan_ = &scan_avx2<Limit, Words>;
#else
    (void)avx2;
#endif
  }

  void scan(const std::uint8_t* places, std::size_t count, std::vector<KernelSite>& sites) const override {
    if (!chunks_.empty()) scan_(places, count, chunks_, sites);
  }

 private:
  using Scan = void (*)(const std::uint8_t*, std::size_t, const std::vector<MotifChunk<Words>>&,
                        std::vector<KernelSite>&);
  std::vector<MotifChunk<Words>> chunks_;
  Scan scan_;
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
