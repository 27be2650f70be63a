#pragma once

// The lane kernel's scan, compiled twice: in kernel_lanes.cpp for any
// processor and in kernel_lanes_avx2.cpp with AVX2. Everything here but the
// data types is local to each file that includes it, so that no code
// compiled for AVX2 can stand in for the portable code; for the same reason
// the sites' vector is only touched by kernel_lanes.cpp, and no template of
// the standard library is instantiated on the AVX2 side.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/motif_reader.h"
#include "scan/kernel.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace zelmor::lane_kernel {

inline constexpr int kMaxPlaces = static_cast<int>(kMaxPatternLetters);

// Words x 64 one-bit lanes, one lane per pattern. The alignment is spelled
// out: without it the compiler would align the type to 16 bytes in the
// portable code and expect 32 in the AVX2 code that reads the same data.
template <int Words>
struct LaneVectorOf {
  typedef std::uint64_t type __attribute__((vector_size(8 * Words), aligned(8 * Words)));
};
template <int Words>
using LaneVector = typename LaneVectorOf<Words>::type;

// The patterns bit-sliced, Words x 64 patterns to a chunk, two places to a
// step: for places 2k and 2k + 1 of the classes that row r stands for
// (kPairRow), pair[r][k][0] has the lane of a pattern set when it misses at
// either place and pair[r][k][1] when it misses at both. A pattern has no
// letter past its end and never misses there. One step costs fewer
// operations than two places one by one, and the rows of nucleotide pairs,
// which nearly every start reads, lie together.
inline constexpr int kSteps = (kMaxPlaces + 1) / 2;
inline constexpr int kRows = kPlaceClasses * kPlaceClasses;

// The row of the classes (a, b) at places 2k and 2k + 1, at a * kPlaceClasses + b.
inline constexpr std::array<std::uint8_t, kRows> kPairRow = [] {
  std::array<std::uint8_t, kRows> row{};
  std::uint8_t next = 16;
  for (int a = 0; a < kPlaceClasses; ++a)
    for (int b = 0; b < kPlaceClasses; ++b)
      row[static_cast<std::size_t>(a * kPlaceClasses + b)] =
          a <= kPlaceT && b <= kPlaceT ? static_cast<std::uint8_t>(a * 4 + b) : next++;
  return row;
}();

template <int Words>
struct MotifChunk {
  using V = LaneVector<Words>;
  static constexpr int kPatterns = 64 * Words;
  static constexpr std::size_t kRowBytes = sizeof(V) * 2 * kSteps;
  V pair[kRows][kSteps][2];
  V padding;  // lanes past the last pattern
  int steps = 0;  // steps up to the longest pattern's end
  std::uint32_t first_pattern = 0;
};

// Resizes the sites and returns where they start (compiled for any
// processor, as is every use of the vector itself).
KernelSite* resize_sites(std::vector<KernelSite>& sites, std::size_t size);
// The sites' count.
std::size_t count_sites(const std::vector<KernelSite>& sites);

// The scan compiled for AVX2 (kernel_lanes_avx2.cpp).
template <int Limit, int Words>
void scan_avx2(const std::uint8_t* places, std::size_t count, const MotifChunk<Words>* chunks,
               std::size_t chunk_count, int longest, const std::uint32_t* pattern_of, bool mismatches,
               std::vector<KernelSite>& sites);

namespace {

// Whether every lane of `Count` chunks is over the limit: no site there.
template <int Words, int Count>
[[gnu::always_inline]] inline bool none_under(const LaneVector<Words> (&over)[Count]) {
  LaneVector<Words> all = over[0];
  for (int c = 1; c < Count; ++c) all &= over[c];
#if defined(__AVX2__)
  if constexpr (Words == 4) {
    // One test of the whole vector: taking its words out one by one costs
    // more than the comparisons it cuts short.
    return _mm256_testc_si256(reinterpret_cast<const __m256i&>(all), _mm256_set1_epi64x(-1)) != 0;
  }
#endif
  std::uint64_t words = ~std::uint64_t{0};
  for (int w = 0; w < Words; ++w) words &= all[w];
  return words == ~std::uint64_t{0};
}

// One pair step of the limit-2 counters on four-word chunks: m[0] holds the
// lanes that miss at either of the step's two places, m[1] those that miss
// at both. The lanes past two are those at two or more that miss once more
// and those at one or more that miss twice: as at_least_2 lies within
// at_least_1 and both within either, that is (1 and either) and (2 or both),
// which also joins the lanes at two. Two operations fewer than the general
// update, but one more on at_least_2's path from step to step: narrower
// chunks, with less work a start to overlap, measured slower with it.
[[gnu::always_inline]] inline void step_limit_2_of_4(const LaneVector<4>* m, LaneVector<4>& over,
                                                     LaneVector<4>& at_least_1, LaneVector<4>& at_least_2) {
  const LaneVector<4> either = m[0];
  const LaneVector<4> once_more = at_least_1 & either;
  const LaneVector<4> two_or_both = at_least_2 | m[1];
  over |= once_more & two_or_both;
  at_least_2 = two_or_both | once_more;
  at_least_1 |= either;
}

// Bit-sliced saturating mismatch counters for the patterns of `Count` chunks
// at one start, over `steps` steps, the last chunk's alone from
// `short_steps` on (the others' patterns end there): a lane of `over` is set where the count
// exceeds Limit (or the lane holds no pattern); at_least_1 and at_least_2
// give the count of the others. `rows` holds the byte offset of each place's
// row, so the step k of the start reads rows[2k]; the chunks share it.
template <int Limit, int Words, int Count>
[[gnu::always_inline]] inline void count_chunks(const std::uint16_t* rows, const MotifChunk<Words>* chunks,
                                                int short_steps, int steps, LaneVector<Words> (&over)[Count],
                                                LaneVector<Words> (&at_least_1)[Count],
                                                LaneVector<Words> (&at_least_2)[Count]) {
  static_assert(Limit >= 0 && Limit <= 2);
  using V = LaneVector<Words>;
  auto at = [&](int c, int k) {
    return reinterpret_cast<const V*>(reinterpret_cast<const char*>(chunks[c].pair) + rows[2 * k]) + 2 * k;
  };
  // The first step starts every count from nothing.
  for (int c = 0; c < Count; ++c) {
    const V* m = at(c, 0);
    if constexpr (Limit == 2) {
      over[c] = chunks[c].padding;
      at_least_1[c] = m[0];
      at_least_2[c] = m[1];
    } else if constexpr (Limit == 1) {
      over[c] = chunks[c].padding | m[1];
      at_least_1[c] = m[0];
      at_least_2[c] = V{};
    } else {
      over[c] = chunks[c].padding | m[0];
      at_least_1[c] = V{};
      at_least_2[c] = V{};
    }
  }
  if constexpr (Limit == 2 && Words == 4) {
    // No early exit: with hundreds of patterns some lane is nearly always
    // still under the limit, and the tests cost more than they save. The
    // steps are forced inline, which GCC otherwise declines here.
    auto step = [&](int c, int k) __attribute__((always_inline)) {
      const V* m =
          reinterpret_cast<const V*>(reinterpret_cast<const char*>(chunks[c].pair) + rows[2 * k]) + 2 * k;
      step_limit_2_of_4(m, over[c], at_least_1[c], at_least_2[c]);
    };
    auto steps_at = [&](int k) __attribute__((always_inline)) {
      if (k < short_steps) {
        for (int c = 0; c < Count; ++c) step(c, k);
      } else {
        step(Count - 1, k);
      }
    };
      // Unrolled, so that each step's rows lie at a fixed distance.
#pragma GCC unroll 16
    for (int k = 1; k < kSteps; ++k) {
      if (k == steps) break;
      steps_at(k);
    }
  } else {
    // From this step on the start is left once every lane is over the
    // limit: at limits 0 and 1 that is early for most starts. At limit 2
    // with hundreds of patterns some lane is nearly always still under it,
    // and the tests cost more than they save.
    constexpr int kFirstCheck = Limit == 0 ? 2 : 4;
    auto step = [&](int c, int k) {
      const V* m = at(c, k);
      const V either = m[0];
      if constexpr (Limit == 2) {
        const V both = m[1];
        over[c] |= (at_least_2[c] & either) | (at_least_1[c] & both);
        at_least_2[c] |= (at_least_1[c] & either) | both;
        at_least_1[c] |= either;
      } else if constexpr (Limit == 1) {
        over[c] |= (at_least_1[c] & either) | m[1];
        at_least_1[c] |= either;
      } else {
        over[c] |= either;
      }
    };
    // Unrolled, so that each step's rows lie at a fixed distance.
#pragma GCC unroll 16
    for (int k = 1; k < kSteps; ++k) {
      if (k == steps) break;
      if (k < short_steps) {
        for (int c = 0; c < Count; ++c) step(c, k);
      } else {
        step(Count - 1, k);
      }
      if (Limit < 2 && k >= kFirstCheck && none_under<Words, Count>(over)) return;
    }
  }
}

// A site built in a register. Stored field by field, GCC writes each field
// with a load and a store of its bytes; the fields lie as the ABI lays them
// out, the first lowest.
[[gnu::always_inline]] inline KernelSite make_site(std::uint32_t offset, std::uint32_t pattern,
                                                   std::uint32_t mismatches) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::bit_cast<KernelSite>(std::uint64_t{offset} | std::uint64_t{pattern} << 32 |
                                     std::uint64_t{mismatches} << 59);
  } else {
    KernelSite site;
    site.offset = offset;
    site.pattern = pattern;
    site.mismatches = mismatches;
    return site;
  }
}

// The sites come out in two passes. With a site or two among hundreds of
// lanes at each start, a branch on whether a word holds one is mispredicted
// as often as not and costs more than the comparisons; so first every word
// of a start is kept in a list of words without a branch (the list's end
// moving on only past a word with a site), then the sites are taken from
// the listed words, where a word nearly always holds exactly one.
struct WordList {
  static constexpr std::size_t kWords = 1024;   // a few dozen kilobytes, on the stack
  alignas(32) std::uint64_t lanes[kWords + 4];  // the lanes with a site
  alignas(32) std::uint64_t one[kWords + 4];    // the lanes at one mismatch or more
  alignas(32) std::uint64_t two[kWords + 4];    // and at two
  alignas(32) std::uint64_t where[kWords + 4];  // the start, and the word's first pattern above it
  std::size_t size = 0;
};

#if defined(__AVX2__)
// The same for one chunk of four words with AVX2: the words with a site
// moved to the front, a table entry for each set of them.
[[gnu::always_inline]] inline void keep_words_avx2(WordList& list, std::uint32_t offset, std::uint32_t base,
                                                   const LaneVector<4>& over, const LaneVector<4>& at_least_1,
                                                   const LaneVector<4>& at_least_2) {
  struct Front {
    alignas(32) std::int32_t of[16][8];
  };
  static constexpr Front kFront = [] {
    Front t{};
    for (std::size_t set = 0; set < 16; ++set) {
      std::size_t k = 0;
      for (int w = 0; w < 4; ++w) {
        if ((set >> w & 1) == 0) continue;
        t.of[set][2 * k] = 2 * w;
        t.of[set][2 * k + 1] = 2 * w + 1;
        ++k;
      }
    }
    return t;
  }();
  const std::size_t n = list.size;
  const __m256i ones = _mm256_set1_epi64x(-1);
  const auto o = reinterpret_cast<const __m256i&>(over);
  const int set = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(o, ones))) ^ 15;
  const __m256i front = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFront.of[set]));
  const __m256i where =
      _mm256_add_epi64(_mm256_set1_epi64x(static_cast<std::int64_t>(std::uint64_t{base} << 32 | offset)),
                       _mm256_set_epi64x(192ll << 32, 128ll << 32, 64ll << 32, 0));
  // The four lists stored alike: each a permutation of its word's vector.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.lanes + n),
                      _mm256_permutevar8x32_epi32(_mm256_xor_si256(o, ones), front));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.one + n),
                      _mm256_permutevar8x32_epi32(reinterpret_cast<const __m256i&>(at_least_1), front));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.two + n),
                      _mm256_permutevar8x32_epi32(reinterpret_cast<const __m256i&>(at_least_2), front));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.where + n), _mm256_permutevar8x32_epi32(where, front));
  static constexpr std::uint8_t kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  list.size = n + kCount[set];
}
#endif

template <int Words, int Count>
[[gnu::always_inline]] inline void keep_words(WordList& list, std::uint32_t offset,
                                              std::uint32_t first_pattern,
                                              const LaneVector<Words> (&over)[Count],
                                              const LaneVector<Words> (&at_least_1)[Count],
                                              const LaneVector<Words> (&at_least_2)[Count]) {
#if defined(__AVX2__)
  if constexpr (Words == 4) {
    for (int c = 0; c < Count; ++c)
      keep_words_avx2(list, offset, first_pattern + static_cast<std::uint32_t>(c * 256), over[c],
                      at_least_1[c], at_least_2[c]);
    return;
  }
#endif
  std::size_t n = list.size;
  for (int c = 0; c < Count; ++c) {
    for (int w = 0; w < Words; ++w) {
      const std::uint64_t lanes = ~over[c][w];
      list.lanes[n] = lanes;
      list.one[n] = at_least_1[c][w];
      list.two[n] = at_least_2[c][w];
      list.where[n] =
          std::uint64_t{first_pattern + static_cast<std::uint32_t>((c * Words + w) * 64)} << 32 | offset;
      n += lanes != 0;
    }
  }
  list.size = n;
}

// Room for sites in `sites` past its size, made in large steps so that the
// sites are written through a pointer: while at <= last, the sites of two
// chunks of four words at one start fit.
class SiteRoom {
 public:
  explicit SiteRoom(std::vector<KernelSite>& sites) : sites_(sites) {
    const std::size_t used = count_sites(sites);
    grow(used, used + 4096);
  }
  KernelSite* at;
  const KernelSite* last;
  void make_more() { grow(static_cast<std::size_t>(at - data_), 2 * size_); }
  std::size_t index(const KernelSite* site) const { return static_cast<std::size_t>(site - data_); }
  KernelSite* begin() const { return data_; }
  void finish() { resize_sites(sites_, static_cast<std::size_t>(at - data_)); }

 private:
  static constexpr std::size_t kMargin = 2 * 256;
  void grow(std::size_t used, std::size_t size) {
    size_ = size > used + kMargin ? size : used + kMargin;
    data_ = resize_sites(sites_, size_);
    at = data_ + used;
    last = data_ + size_ - kMargin;
  }
  std::vector<KernelSite>& sites_;
  KernelSite* data_ = nullptr;
  std::size_t size_ = 0;
};

#if defined(__AVX2__)
// For each set of empty sites among four, the permutation of 32-bit halves
// that brings the others to the front, and their count.
struct Squeeze {
  alignas(32) std::int32_t front[16][8];
  std::uint8_t kept[16];
};
inline constexpr Squeeze kSqueeze = [] {
  Squeeze t{};
  for (std::size_t empty = 0; empty < 16; ++empty) {
    std::uint8_t k = 0;
    for (int w = 0; w < 4; ++w) {
      if (empty >> w & 1) continue;
      t.front[empty][2 * k] = 2 * w;
      t.front[empty][2 * k + 1] = 2 * w + 1;
      ++k;
    }
    t.kept[empty] = k;
  }
  return t;
}();

// Four sites, one for each 64-bit lane of `bits` that holds a single set
// bit (the others are left out): the bit's lane among the 64 of `one` and
// `two`, the counters at one and two mismatches, gives the pattern and the
// mismatches; `fixed` holds the start, each word's first pattern less 127
// and two mismatches, in a site's fields. Written at `out` in lane order;
// returns their end. The lane is read from the exponent of the bit as a
// float, each word's upper half scaled by 2^32, so that the exponent is 127
// + the lane. Without Counted, the mismatches are left 0 (and `fixed`
// holds none).
template <bool Counted = true>
[[gnu::always_inline]] inline KernelSite* put_sites_avx2(KernelSite* out, __m256i bits, __m256i one,
                                                         __m256i two, __m256i fixed) {
  const __m256 scale = _mm256_castsi256_ps(_mm256_set1_epi64x(std::int64_t{0x4f800000} << 32 | 0x3f800000));
  const __m256i exponent = _mm256_and_si256(
      _mm256_castps_si256(_mm256_mul_ps(_mm256_cvtepi32_ps(bits), scale)), _mm256_set1_epi32(0x7f800000));
  // One half of each word is 0: their sum, moved to the pattern field, is (127 + lane) << 32.
  const __m256i lane = _mm256_slli_epi64(_mm256_add_epi64(exponent, _mm256_srli_epi64(exponent, 32)), 9);
  const __m256i zero = _mm256_setzero_si256();
  __m256i sites = _mm256_add_epi64(lane, fixed);
  if constexpr (Counted) {
    // The mismatches: 2 less one for each counter that is not set at the lane.
    const __m256i unset = _mm256_add_epi64(_mm256_cmpeq_epi64(_mm256_and_si256(one, bits), zero),
                                           _mm256_cmpeq_epi64(_mm256_and_si256(two, bits), zero));
    sites = _mm256_add_epi64(sites, _mm256_slli_epi64(unset, 59));
  }
  const int empty = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(bits, zero)));
  const __m256i front = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSqueeze.front[empty]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(sites, front));
  return out + kSqueeze.kept[empty];
}

// The sites of one chunk of four words at one start, taken straight from its
// counters and written at `out`, in lane order; returns the end of them.
// A branch on whether a word holds a site would be mispredicted often; but
// nearly every word holds no site or one, so each word's first site is made
// in the vector, the empty ones squeezed out and the four written in one
// store. About one chunk in ten has a word of two sites: there the first two
// of every word are made and put in order, and only a chunk with a word of
// three sites or more takes them one by one. Without Counted, the
// mismatches may be left 0.
template <bool Counted = true>
[[gnu::always_inline]] inline KernelSite* take_chunk_avx2(KernelSite* out, std::uint32_t offset,
                                                          std::uint32_t base, const LaneVector<4>& over_lanes,
                                                          const LaneVector<4>& at_least_1,
                                                          const LaneVector<4>& at_least_2) {
  const __m256i ones = _mm256_set1_epi64x(-1);
  const auto over = reinterpret_cast<const __m256i&>(over_lanes);
  const auto one = reinterpret_cast<const __m256i&>(at_least_1);
  const auto two = reinterpret_cast<const __m256i&>(at_least_2);
  // over + 1 carries up to each word's first site; or'd with over, that site
  // counts as over too, and the same again finds the second.
  const __m256i next = _mm256_sub_epi64(over, ones);
  const __m256i over_2 = _mm256_or_si256(over, next);
  const __m256i first = _mm256_andnot_si256(over, next);
  auto word = [](int w) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(64 * w - 127) << 32); };
  const __m256i start = _mm256_set1_epi64x(
      static_cast<std::int64_t>(std::uint64_t{Counted ? 2 : 0} << 59 | std::uint64_t{base} << 32 | offset));
  if (_mm256_testc_si256(over_2, ones)) [[likely]]
    return put_sites_avx2<Counted>(
        out, first, one, two, _mm256_add_epi64(start, _mm256_set_epi64x(word(3), word(2), word(1), word(0))));
  const __m256i next_2 = _mm256_sub_epi64(over_2, ones);
  if (_mm256_testc_si256(_mm256_or_si256(over_2, next_2), ones)) {
    // In the order first 0, second 0, first 1, second 1 | the same for words 2 and 3.
    const __m256i second = _mm256_andnot_si256(over_2, next_2);
    const __m256i low = _mm256_unpacklo_epi64(first, second);
    const __m256i high = _mm256_unpackhi_epi64(first, second);
    out = put_sites_avx2<Counted>(
        out, _mm256_permute2x128_si256(low, high, 0x20), _mm256_permute4x64_epi64(one, 0x50),
        _mm256_permute4x64_epi64(two, 0x50),
        _mm256_add_epi64(start, _mm256_set_epi64x(word(1), word(1), word(0), word(0))));
    return put_sites_avx2<Counted>(
        out, _mm256_permute2x128_si256(low, high, 0x31), _mm256_permute4x64_epi64(one, 0xfa),
        _mm256_permute4x64_epi64(two, 0xfa),
        _mm256_add_epi64(start, _mm256_set_epi64x(word(3), word(3), word(2), word(2))));
  }
  // Copied out, so that the counters stay in registers on the common path.
  alignas(32) std::uint64_t words[3][4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[0]), over);
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[1]), one);
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[2]), two);
  for (int w = 0; w < 4; ++w) {
    std::uint64_t lanes = ~words[0][w];
    const std::uint32_t word_base = base + static_cast<std::uint32_t>(64 * w);
    while (lanes) {
      const int lane = __builtin_ctzll(lanes);
      *out++ = make_site(offset, word_base + static_cast<std::uint32_t>(lane),
                         static_cast<std::uint32_t>((words[1][w] >> lane & 1) + (words[2][w] >> lane & 1)));
      lanes &= lanes - 1;
    }
  }
  return out;
}
#endif

// Where the lanes' patterns are not in pattern order (grouped by length, see
// kernel_lanes.cpp): each lane's pattern, and which start's sites are being
// taken, across the calls of take_sites.
struct LaneOrder {
  const std::uint32_t* pattern_of = nullptr;  // by lane; null: lane and pattern are one
  std::uint64_t start = ~std::uint64_t{0};    // the start of the last site taken
  std::uint32_t first_chunk = 0;              // the first lane of the chunk of its first site
  std::size_t first_site = 0;                 // and that site's index in the sites
};

// Sorts sites[from, to) of one start, in pattern order.
inline void sort_start(KernelSite* sites, std::size_t from, std::size_t to) {
  for (std::size_t i = from + 1; i < to; ++i) {
    const KernelSite site = sites[i];
    std::size_t j = i;
    for (; j > from && sites[j - 1].pattern > site.pattern; --j) sites[j] = sites[j - 1];
    sites[j] = site;
  }
}

// The sites of the listed words, in list order, then lane order; empties the
// list. With `order`, each in its pattern: within a chunk the lanes are in
// pattern order, so a start's sites need sorting only where they come from
// two chunks, which the grouping by length makes rare.
template <bool Grouped, std::uint32_t ChunkLanes>
[[gnu::always_inline]] inline void take_sites(WordList& list, SiteRoom& room, LaneOrder& order) {
  KernelSite* out = room.at;
  for (std::size_t i = 0; i < list.size; ++i) {
    if (out > room.last) [[unlikely]] {
      room.at = out;
      room.make_more();
      out = room.at;
    }
    std::uint64_t lanes = list.lanes[i];
    const std::uint64_t one = list.one[i];
    const std::uint64_t two = list.two[i];
    const auto offset = static_cast<std::uint32_t>(list.where[i]);
    const auto base = static_cast<std::uint32_t>(list.where[i] >> 32);
    [[maybe_unused]] bool merge = false;
    if constexpr (Grouped) {
      // Without a branch: a new start comes at about every other word.
      const std::uint32_t chunk = base & ~(ChunkLanes - 1);
      const bool next = offset != order.start;
      order.start = offset;
      order.first_chunk = next ? chunk : order.first_chunk;
      order.first_site = next ? room.index(out) : order.first_site;
      merge = chunk != order.first_chunk;
    }
    do {
      const int lane = __builtin_ctzll(lanes);
      std::uint32_t pattern = base + static_cast<std::uint32_t>(lane);
      if constexpr (Grouped) pattern = order.pattern_of[pattern];
      *out++ = make_site(offset, pattern, static_cast<std::uint32_t>((one >> lane & 1) + (two >> lane & 1)));
      lanes &= lanes - 1;
    } while (lanes);
    if (Grouped && merge) [[unlikely]]
      sort_start(room.begin(), order.first_site, room.index(out));
  }
  room.at = out;
  list.size = 0;
}

// The row offset of the classes a and b (masked, so that no byte can read
// outside the rows).
template <int Words>
[[gnu::always_inline]] inline std::uint16_t row_offset(std::uint8_t a, std::uint8_t b) {
  static_assert(kRows * MotifChunk<Words>::kRowBytes <= 65536);
  return static_cast<std::uint16_t>(kPairRow[(a & 7u) * kPlaceClasses + (b & 7u)] * MotifChunk<Words>::kRowBytes);
}

#if defined(__AVX2__)
// The limit-2 counters of N (start, chunk) pairs at once, each with its own
// rows and chunk of four words, over `steps` steps: as count_chunks' update
// for four-word chunks, with N independent chains of operations side by
// side.
template <int N>
[[gnu::always_inline]] inline void count_limit_2_avx2(const std::uint16_t* const (&rows)[N],
                                                      const MotifChunk<4>* const (&chunks)[N], int steps,
                                                      LaneVector<4> (&over)[N],
                                                      LaneVector<4> (&at_least_1)[N],
                                                      LaneVector<4> (&at_least_2)[N]) {
  using V = LaneVector<4>;
  auto at = [&](int i, int k) __attribute__((always_inline)) {
    return reinterpret_cast<const V*>(reinterpret_cast<const char*>(chunks[i]->pair) + rows[i][2 * k]) +
           2 * k;
  };
  for (int i = 0; i < N; ++i) {
    const V* m = at(i, 0);
    over[i] = chunks[i]->padding;
    at_least_1[i] = m[0];
    at_least_2[i] = m[1];
  }
#pragma GCC unroll 16
  for (int k = 1; k < kSteps; ++k) {
    if (k == steps) break;
    for (int i = 0; i < N; ++i) {
      step_limit_2_of_4(at(i, k), over[i], at_least_1[i], at_least_2[i]);
    }
  }
}

// The starts [0, n) of a tile at limit 2, chunks of four words in pattern
// order, `rows` the tile's rows and `tile` its first start. The counters of
// a batch of starts are made first and kept, then the batch's sites are
// taken from them; with one or two chunks, two starts are counted side by
// side. Counted a start at a time and its sites taken at once, a start's
// chains of operations (its steps, then its sites) are longer than the
// processor's window can overlap with the next start's: this measured 3
// to 7% faster from 150 to 1000 patterns.
template <bool Counted>
inline void scan_kept_avx2(const std::uint16_t* rows, std::size_t tile, std::size_t n,
                           const MotifChunk<4>* chunks, std::size_t chunk_count, SiteRoom& room) {
  using V = LaneVector<4>;
  constexpr std::size_t kKept = 32;  // (start, chunk) counters kept, 3 KB
  alignas(32) V over[kKept], one[kKept], two[kKept];
  // With more chunks than that, a start's chunks go in groups, one start a batch.
  const std::size_t group = chunk_count < kKept ? chunk_count : kKept;
  const std::size_t batch = kKept / group;
  for (std::size_t q0 = 0; q0 < n; q0 += batch) {
    const std::size_t qn = n - q0 < batch ? n - q0 : batch;
    for (std::size_t c0 = 0; c0 < chunk_count; c0 += group) {
      const std::size_t cn = chunk_count - c0 < group ? chunk_count - c0 : group;
      std::size_t e = 0;  // the next counters kept: by start, then chunk
      auto keep = [&](const V& o, const V& a1, const V& a2) __attribute__((always_inline)) {
        over[e] = o;
        one[e] = a1;
        two[e] = a2;
        ++e;
      };
      std::size_t q = q0;
      // One or two chunks: two starts side by side.
      if (cn <= 2) {
        const MotifChunk<4>* pair = &chunks[c0];
        const MotifChunk<4>* last = &chunks[c0 + cn - 1];
        const int steps = pair->steps > last->steps ? pair->steps : last->steps;
        for (; q + 1 < q0 + qn; q += 2) {
          if (cn == 2) {
            V o[4], a1[4], a2[4];
            count_limit_2_avx2<4>({rows + q, rows + q, rows + q + 1, rows + q + 1}, {pair, last, pair, last},
                                  steps, o, a1, a2);
            for (int i = 0; i < 4; ++i) keep(o[i], a1[i], a2[i]);
          } else {
            V o[2], a1[2], a2[2];
            count_limit_2_avx2<2>({rows + q, rows + q + 1}, {pair, pair}, steps, o, a1, a2);
            for (int i = 0; i < 2; ++i) keep(o[i], a1[i], a2[i]);
          }
        }
      }
      for (; q < q0 + qn; ++q) {
        std::size_t c = c0;
        for (; c + 1 < c0 + cn; c += 2) {
          const MotifChunk<4>* pair = &chunks[c];
          const int steps = pair[0].steps > pair[1].steps ? pair[0].steps : pair[1].steps;
          V o[2], a1[2], a2[2];
          count_chunks<2, 4, 2>(rows + q, pair, steps, steps, o, a1, a2);
          for (int i = 0; i < 2; ++i) keep(o[i], a1[i], a2[i]);
        }
        if (c < c0 + cn) {
          V o[1], a1[1], a2[1];
          count_chunks<2, 4, 1>(rows + q, &chunks[c], chunks[c].steps, chunks[c].steps, o, a1, a2);
          keep(o[0], a1[0], a2[0]);
        }
      }
      e = 0;
      for (q = q0; q < q0 + qn; ++q) {
        const auto offset = static_cast<std::uint32_t>(tile + q);
        for (std::size_t c = c0; c < c0 + cn; ++c, ++e) {
          if (room.at > room.last) [[unlikely]]
            room.make_more();
          room.at =
              take_chunk_avx2<Counted>(room.at, offset, chunks[c].first_pattern, over[e], one[e], two[e]);
        }
      }
    }
  }
}
#endif

// Every start of [0, count), every pattern at once per start, two chunks at
// a time, in tiles of starts whose places' rows are found first. Sites come
// out in start order, then pattern order. `longest`: the longest pattern's
// letters, so that places[count + longest - 2] is the last one read.
template <int Limit, int Words, bool Grouped>
[[gnu::always_inline]] inline void scan_starts_in(const std::uint8_t* places, std::size_t count,
                                                  const MotifChunk<Words>* chunks, std::size_t chunk_count,
                                                  int longest, const std::uint32_t* pattern_of,
                                                  [[maybe_unused]] bool mismatches,
                                                  std::vector<KernelSite>& sites) {
  using V = LaneVector<Words>;
  const std::size_t pairs = chunk_count / 2;
  constexpr std::size_t kTile = 2048;
  std::uint16_t rows[kTile + kMaxPlaces];
  WordList list;
  SiteRoom room(sites);
  LaneOrder order;
  order.pattern_of = pattern_of;
  // At limits 0 and 1 most starts have no site, and a test for that is
  // nearly always right.
  constexpr bool kSparse = Limit < 2;
  // A start reads the rows of its places up to its last step's first: at
  // most longest - 1 past itself.
  const std::size_t reach = longest > 1 ? static_cast<std::size_t>(longest - 1) : 0;
  const std::size_t readable = count - 1 + reach;  // the last place that may be read
  for (std::size_t tile = 0; tile < count; tile += kTile) {
    const std::size_t n = count - tile < kTile ? count - tile : kTile;
    const std::size_t last = tile + n - 1 + reach;  // the last place whose row is needed
    // A place is read only where it may be: past that no pattern has a letter.
    if (longest == 0) {
      for (std::size_t i = 0; i < n; ++i) rows[i] = 0;
    } else {
      for (std::size_t i = tile; i < last; ++i) rows[i - tile] = row_offset<Words>(places[i], places[i + 1]);
      rows[last - tile] = row_offset<Words>(places[last], last < readable ? places[last + 1] : 0);
    }
#if defined(__AVX2__)
    if constexpr (Limit == 2 && Words == 4 && !Grouped) {
      if (mismatches)
        scan_kept_avx2<true>(rows, tile, n, chunks, chunk_count, room);
      else
        scan_kept_avx2<false>(rows, tile, n, chunks, chunk_count, room);
      continue;
    }
#endif
    for (std::size_t q = tile; q < tile + n; ++q) {
      const std::uint16_t* at = rows + (q - tile);
      const auto offset = static_cast<std::uint32_t>(q);
      for (std::size_t p = 0; p < pairs; ++p) {
        const MotifChunk<Words>* pair = &chunks[2 * p];
        V over[2], one[2], two[2];
        // Grouped by length, the second chunk's patterns are the longer.
        const int steps = pair[0].steps > pair[1].steps ? pair[0].steps : pair[1].steps;
        count_chunks<Limit, Words, 2>(at, pair, Grouped ? pair[0].steps : steps, steps, over, one, two);
        if (kSparse && none_under<Words, 2>(over)) continue;
#if defined(__AVX2__)
        // Chunks of four words in pattern order take their sites straight
        // from the counters; the others through the list of words.
        if constexpr (Words == 4 && !Grouped) {
          if (room.at > room.last) [[unlikely]]
            room.make_more();
          room.at = take_chunk_avx2(room.at, offset, pair[0].first_pattern, over[0], one[0], two[0]);
          room.at = take_chunk_avx2(room.at, offset, pair[1].first_pattern, over[1], one[1], two[1]);
          continue;
        }
#endif
        keep_words<Words, 2>(list, offset, pair[0].first_pattern, over, one, two);
        if (list.size > WordList::kWords - 2 * Words) take_sites<Grouped, MotifChunk<Words>::kPatterns>(list, room, order);
      }
      if (chunk_count % 2) {
        const MotifChunk<Words>& final = chunks[chunk_count - 1];
        V over[1], one[1], two[1];
        count_chunks<Limit, Words, 1>(at, &final, final.steps, final.steps, over, one, two);
        if (kSparse && none_under<Words, 1>(over)) continue;
#if defined(__AVX2__)
        if constexpr (Words == 4 && !Grouped) {
          if (room.at > room.last) [[unlikely]]
            room.make_more();
          room.at = take_chunk_avx2(room.at, offset, final.first_pattern, over[0], one[0], two[0]);
          continue;
        }
#endif
        keep_words<Words, 1>(list, offset, final.first_pattern, over, one, two);
        if (list.size > WordList::kWords - 2 * Words) take_sites<Grouped, MotifChunk<Words>::kPatterns>(list, room, order);
      }
    }
  }
  take_sites<Grouped, MotifChunk<Words>::kPatterns>(list, room, order);
  room.finish();
}

// The same, with `pattern_of` each lane's pattern where the lanes are
// grouped by length (null where lane and pattern are one). Without
// `mismatches`, the sites' mismatches may be left 0.
template <int Limit, int Words>
[[gnu::always_inline]] inline void scan_starts(const std::uint8_t* places, std::size_t count,
                                               const MotifChunk<Words>* chunks, std::size_t chunk_count,
                                               int longest, const std::uint32_t* pattern_of, bool mismatches,
                                               std::vector<KernelSite>& sites) {
  if (pattern_of)
    scan_starts_in<Limit, Words, true>(places, count, chunks, chunk_count, longest, pattern_of, mismatches,
                                       sites);
  else
    scan_starts_in<Limit, Words, false>(places, count, chunks, chunk_count, longest, nullptr, mismatches,
                                        sites);
}

}  // namespace

}  // namespace zelmor::lane_kernel
