#pragma once
// The position-sliced kernel's loop, shared by its portable and its AVX2
// translation units. Each includes it once and instantiates it with its own
// operations; everything here but the plain data types has internal linkage,
// so no code compiled for AVX2 can stand in for the portable code at link time.
// Only raw pointers cross between the two units for the same reason: no
// template of the standard library is instantiated on the AVX2 side.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelmor::position_kernel {

// Positions compared at once: one 256-bit word, one bit per position.
inline constexpr std::size_t kBlock = 256;
// Place classes as the caller hands them: A, C, G, T, any other letter, and
// a place past an end.
inline constexpr int kClasses = 6;
inline constexpr std::uint8_t kClassOutside = 5;
// A kind is a set of classes some pattern letter matches, bit c for class c.
// The set of every class but outside (N) misses only past an end; a letter
// matching nothing is counted once per pattern, not per place, and one
// matching everything never misses.
inline constexpr std::uint8_t kAllClasses = (1u << kClasses) - 1;
inline constexpr std::uint8_t kInsideClasses = kAllClasses & ~(1u << kClassOutside);
inline constexpr int kMaxKinds = kAllClasses - 1;
inline constexpr int kPlaces = 20;

// Places compared for every position of a block before the kernel asks
// whether any position is still within the limit.
template <int Limit>
inline constexpr int kChecked = Limit == 0   ? 7
                                : Limit == 1 ? 9
                                             : 12;

// One pattern as the kernel takes it: its places are the entries pairs[begin]
// to pairs[end], each kind * kPlaces + place; those of its N letters likewise
// in n_pairs. One record per pattern, so that the loop over the patterns
// holds one pointer, not one per array: GCC kept them on the stack.
struct PatternPlaces {
  std::uint32_t pattern;
  std::uint32_t begin, end;
  std::uint32_t n_begin, n_end;
  std::uint32_t never;  // letters that match nothing (at most 3 counted)
};

// The patterns, prepared once, in `order`, by their number of places, so
// that loops of one length follow each other. kinds[k] is kind k's class
// set, `used` every pair among a pattern's first kChecked places.
struct Plan {
  std::uint32_t patterns = 0;
  const PatternPlaces* order = nullptr;
  const std::uint16_t* pairs = nullptr;
  const std::uint16_t* n_pairs = nullptr;
  const std::uint8_t* kinds = nullptr;
  int kind_count = 0;
  // The kinds and, after them, outside as the one class {outside}, eight to
  // a 16-byte table: bit j of entry c is set when class c belongs to kind
  // 8 * table + j.
  const std::uint8_t* lookup = nullptr;
  const std::uint16_t* used = nullptr;
  std::uint32_t used_count = 0;
  int limit = 1;
  std::size_t longest = 1;  // letters of the longest pattern
};

// One pattern's sites in one block: bit i of lanes is start block + i; one
// and two have the bit of a site with at least one, two mismatches.
struct BlockSites {
  std::uint32_t pattern;
  std::uint64_t lanes[4];
  std::uint64_t one[4];
  std::uint64_t two[4];
};

// Receives the sites of each block that has any, in no particular pattern order.
using EmitFn = void (*)(void* context, std::size_t block, BlockSites* sites, std::size_t count);

// The AVX2 build of scan_range below; false when this build has none.
bool scan_range_avx2(const Plan& plan, const std::uint8_t* classes, std::size_t first, std::size_t end,
                     BlockSites* scratch, EmitFn emit, void* context);

namespace {

typedef std::uint64_t Word __attribute__((vector_size(32), aligned(32)));

// Positions per tile of kind bitmaps, built in one pass and read by each
// block of the tile at its own offset.
constexpr std::size_t kTile = 4096;
// A block reads kind bits up to 280 past its start (place 19 and a 32-byte
// load one byte on); bitmaps are built in 32-bit pieces.
constexpr std::size_t kTileSpan = kTile + 288;

constexpr Word kOnes = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};

// Words are passed by reference: a 32-byte vector by value would change the
// calling convention between the two builds.
[[gnu::always_inline]] inline void load_word(Word& w, const std::uint8_t* p) { std::memcpy(&w, p, sizeof w); }

// Bit-sliced saturating counts over 256 starts: at_least_1 one mismatch or
// more, at_least_2 two or more, over more than the limit. A plain function
// rather than a lambda, so that the counters stay in registers.
template <int Limit>
[[gnu::always_inline]] inline void count_miss(const Word& miss, Word& at_least_1, Word& at_least_2,
                                              Word& over) {
  if constexpr (Limit == 2) {
    over |= at_least_2 & miss;
    at_least_2 |= at_least_1 & miss;
    at_least_1 |= miss;
  } else if constexpr (Limit == 1) {
    over |= at_least_1 & miss;
    at_least_1 |= miss;
  } else {
    over |= miss;
  }
}

// The misses of the letter kind and place of `pair` over the 256 starts from
// `bits` on (the kind bitmaps of a tile at a block's offset): the kind's
// bitmap from the place on, inverted.
[[gnu::always_inline]] inline void shifted_miss(const std::uint8_t (*bits)[kTileSpan / 8 + 8],
                                                std::size_t offset, std::uint16_t pair, Word& out) {
  const int place = pair % kPlaces;
  const std::uint8_t* at = &bits[pair / kPlaces][offset + static_cast<std::size_t>(place / 8)];
  const int shift = place % 8;
  Word low, high;
  load_word(low, at);
  load_word(high, at + 1);
  out = ~((low >> shift) | (high << (8 - shift)));
}

// Ops supplies kind_bits (bit i of out[k]: place i matches kind k, and of
// out[kind_count]: place i is outside; 32 places), all_ones and all_zero.
template <class Ops, int Limit>
[[gnu::always_inline]] inline void scan_range_with(const Plan& plan, const std::uint8_t* classes,
                                                   std::size_t first, std::size_t end, BlockSites* scratch,
                                                   EmitFn emit, void* context) {
  static_assert(Limit >= 0 && Limit <= 2);
  alignas(32) std::uint8_t bits[kMaxKinds + 1][kTileSpan / 8 + 8];  // the last: outside
  Word miss[kMaxKinds * kPlaces];
  const int kinds = plan.kind_count;
  // Places from end + longest - 1 on are never compared, and may not be readable.
  const std::size_t readable = end + plan.longest - 1;

  for (std::size_t tile = first; tile < end; tile += kTile) {
    const std::size_t tile_end = tile + kTile < end ? tile + kTile : end;
    const std::size_t blocks = (tile_end - tile + kBlock - 1) / kBlock;
    const std::size_t span = blocks * kBlock + (kTileSpan - kTile);
    for (std::size_t at = 0; at < span; at += 32) {
      std::uint32_t match[kMaxKinds + 1];
      if (tile + at + 32 <= readable) {
        Ops::kind_bits(classes + tile + at, plan, match);
      } else {
        alignas(32) std::uint8_t padded[32];
        for (std::size_t i = 0; i < 32; ++i)
          padded[i] = tile + at + i < readable ? classes[tile + at + i] : kClassOutside;
        Ops::kind_bits(padded, plan, match);
      }
      for (int k = 0; k < kinds; ++k) std::memcpy(&bits[k][at / 8], &match[k], 4);
      std::memcpy(&bits[kMaxKinds][at / 8], &match[kinds], 4);
    }

    for (std::size_t block = tile; block < tile_end; block += kBlock) {
      const std::size_t offset = (block - tile) / 8;
      for (std::uint32_t u = 0; u < plan.used_count; ++u)
        shifted_miss(bits, offset, plan.used[u], miss[plan.used[u]]);
      // N places can only miss where a compared place lies past an end.
      bool outside = false;
      for (std::size_t i = 0; i < 40; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, &bits[kMaxKinds][offset + i], 8);
        outside |= w != 0;
      }
      Word valid = kOnes;
      if (end - block < kBlock) {
        const std::size_t n = end - block;
        for (std::size_t w = 0; w < 4; ++w) {
          if (n <= 64 * w)
            valid[w] = 0;
          else if (n < 64 * (w + 1))
            valid[w] = (std::uint64_t{1} << (n - 64 * w)) - 1;
        }
      }

      std::size_t found = 0;
      for (std::uint32_t i = 0; i < plan.patterns; ++i) {
        const PatternPlaces& m = plan.order[i];
        const auto never = static_cast<int>(m.never);
        if (never > Limit) continue;
        // Bit-sliced saturating counts: a1 one mismatch or more, a2 two or
        // more (only counted at limit 2), over more than the limit.
        Word a1 = never >= 1 ? kOnes : Word{};
        Word a2 = Limit == 2 && never >= 2 ? kOnes : Word{};
        Word over{};
        const std::uint16_t* p = plan.pairs + m.begin;
        const std::uint16_t* const p_end = plan.pairs + m.end;
        // The first places from the table built for the block; by then nearly
        // every block has every position over the limit (one test, rarely
        // mispredicted), and the rest are built as needed.
        if (p_end - p >= kChecked<Limit>) {
#pragma GCC unroll 16
          for (int k = 0; k < kChecked<Limit>; ++k) count_miss<Limit>(miss[p[k]], a1, a2, over);
          p += kChecked<Limit>;
          // The rest a few at a time: by now only a stray position or a site
          // is left under the limit.
          while (p < p_end && !Ops::all_ones(over)) {
            const std::uint16_t* const stop = p_end - p < 2 ? p_end : p + 2;
            for (; p < stop; ++p) {
              Word x;
              shifted_miss(bits, offset, *p, x);
              count_miss<Limit>(x, a1, a2, over);
            }
          }
        } else {
          for (; p < p_end; ++p) count_miss<Limit>(miss[*p], a1, a2, over);
        }
        if (outside && !Ops::all_ones(over)) {
          for (std::uint32_t k = m.n_begin; k < m.n_end; ++k) {
            Word x;
            shifted_miss(bits, offset, plan.n_pairs[k], x);
            count_miss<Limit>(x, a1, a2, over);
          }
        }
        const Word hits = ~over & valid;
        if (!Ops::all_zero(hits)) {
          BlockSites& s = scratch[found++];
          s.pattern = m.pattern;
          for (int w = 0; w < 4; ++w) {
            s.lanes[w] = hits[w];
            s.one[w] = a1[w] & hits[w];
            s.two[w] = a2[w] & hits[w];
          }
        }
      }
      if (found) emit(context, block, scratch, found);
    }
  }
}

template <class Ops>
[[gnu::always_inline]] inline void scan_range_for(const Plan& plan, const std::uint8_t* classes,
                                                  std::size_t first, std::size_t end, BlockSites* scratch,
                                                  EmitFn emit, void* context) {
  if (plan.limit == 2)
    scan_range_with<Ops, 2>(plan, classes, first, end, scratch, emit, context);
  else if (plan.limit == 1)
    scan_range_with<Ops, 1>(plan, classes, first, end, scratch, emit, context);
  else
    scan_range_with<Ops, 0>(plan, classes, first, end, scratch, emit, context);
}

}  // namespace

}  // namespace zelmor::position_kernel
