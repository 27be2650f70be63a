/*
 * Finds where short patterns match a text of class codes with at most zero, one or two mismatches.
 * The constructor turns the patterns into flat tables of distinct class sets and (set, place)
 * pairs, and scan lends these to a block scanner through a Plan of raw pointers. The scanner runs
 * with AVX2 or with the portable operations here and hands each block's bitmaps to emit_block,
 * which appends sites ordered by start and then by pattern. Scanning changes no member, so the
 * tables stay as the constructor built them.
 */
#include "scan/kernel_positions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>
#include <vector>

#include "input/motif_reader.h"
#include "scan/kernel_positions_body.h"

namespace zelmor {

namespace pk = position_kernel;

namespace {

// kind_bits copies eight places into one word and takes byte i of that word as place i, which
// holds only in little-endian order.
static_assert(std::endian::native == std::endian::little, "class bitmaps are read as little-endian words");
static_assert(pk::kClassOutside == kPlaceOutside && pk::kPlaces == static_cast<int>(kMaxPatternLetters));

struct PortableOps {
  static void kind_bits(const std::uint8_t* places, const pk::Plan& plan, std::uint32_t* out) {
    // Bit i of of_class[c]: place i is of class c.
    std::uint32_t of_class[pk::kClasses] = {};
    for (int eighth = 0; eighth < 4; ++eighth) {
      std::uint64_t x;
      std::memcpy(&x, places + 8 * eighth, 8);
      for (int c = 0; c < pk::kClasses; ++c) {
        // A byte of y is zero exactly where the place equals c. Masking off the high bits first
        // keeps each byte's sum at or below 0xfe, so no carry reaches the next byte.
        const std::uint64_t y = x ^ (static_cast<std::uint64_t>(c) * 0x0101010101010101ull);
        // The high bit of each byte of y that is zero, gathered into 8 bits.
        const std::uint64_t t = (y & 0x7f7f7f7f7f7f7f7full) + 0x7f7f7f7f7f7f7f7full;
        const std::uint64_t zero = ~(t | y | 0x7f7f7f7f7f7f7f7full);
        // The multiplication moves the flag of byte i to bit 56 + i. For byte 3 the flag sits at
        // bit 24 after the shift, and the factor's bit 35 takes it to bit 59, which ends as bit 3.
        const auto eight = static_cast<std::uint32_t>(((zero >> 7) * 0x0102040810204080ull) >> 56);
        of_class[c] |= eight << (8 * eighth);
      }
    }
    for (int k = 0; k < plan.kind_count; ++k) {
      std::uint32_t match = 0;
      // Subtracting the set's bit from zero gives a mask of all ones or all zeros, so classes
      // outside the set add nothing, without a branch.
      for (int c = 0; c < pk::kClasses; ++c) match |= of_class[c] & (0u - (plan.kinds[k] >> c & 1u));
      out[k] = match;
    }
    out[plan.kind_count] = of_class[pk::kClassOutside];
  }
  static bool all_ones(const pk::Word& w) { return (w[0] & w[1] & w[2] & w[3]) == ~std::uint64_t{0}; }
  static bool all_zero(const pk::Word& w) { return (w[0] | w[1] | w[2] | w[3]) == 0; }
};

// Sites in start order, then pattern order: a counting sort of the block's
// sites by start, stable in pattern order.
void emit_block(void* context, std::size_t block, pk::BlockSites* sites, std::size_t count) {
  std::vector<KernelSite>& out = *static_cast<std::vector<KernelSite>*>(context);
  auto site = [&](const pk::BlockSites& s, int w, int bit) {
    KernelSite k;
    k.offset = static_cast<std::uint32_t>(block + static_cast<std::size_t>(64 * w + bit));
    k.pattern = s.pattern;
    // The two bitmaps are added bit by bit, so the count runs from 0 to 2, the largest limit the
    // constructor accepts.
    k.mismatches = static_cast<std::uint32_t>((s.one[w] >> bit & 1) + (s.two[w] >> bit & 1));
    return k;
  };
  // With a single pattern, walking the bits upward already gives start order, so no sorting is
  // needed.
  if (count == 1) {
    for (int w = 0; w < 4; ++w) {
      for (std::uint64_t lanes = sites[0].lanes[w]; lanes; lanes &= lanes - 1)
        out.push_back(site(sites[0], w, std::countr_zero(lanes)));
    }
    return;
  }
  // Patterns are scanned in the order of order_, not by number, so they are sorted here to make
  // the stable pass below leave equal starts in pattern order.
  std::sort(sites, sites + count,
            [](const pk::BlockSites& a, const pk::BlockSites& b) { return a.pattern < b.pattern; });
  // Counts go one slot up, so after the running sum at[i] is the first output slot for start i and
  // the last entry is the total. Two sites at start 3 and one at start 5 give at[3] = 0 and at[5]
  // = 2.
  std::array<std::uint32_t, pk::kBlock + 1> at{};
  for (std::size_t s = 0; s < count; ++s) {
    for (int w = 0; w < 4; ++w) {
      for (std::uint64_t lanes = sites[s].lanes[w]; lanes; lanes &= lanes - 1)
        ++at[static_cast<std::size_t>(64 * w + std::countr_zero(lanes)) + 1];
    }
  }
  for (std::size_t i = 1; i <= pk::kBlock; ++i) at[i] += at[i - 1];
  const std::size_t old = out.size();
  // Earlier blocks' sites stay in front; only the new tail is filled.
  out.resize(old + at[pk::kBlock]);
  KernelSite* const dest = out.data() + old;
  for (std::size_t s = 0; s < count; ++s) {
    for (int w = 0; w < 4; ++w) {
      for (std::uint64_t lanes = sites[s].lanes[w]; lanes; lanes &= lanes - 1) {
        const int bit = std::countr_zero(lanes);
        dest[at[static_cast<std::size_t>(64 * w + bit)]++] = site(sites[s], w, bit);
      }
    }
  }
}

class PositionKernel : public SiteKernel {
 public:
  PositionKernel(std::span<const PatternClasses> patterns, int limit, bool avx2)
      : limit_(limit), avx2_(avx2) {
    if (limit < 0 || limit > 2) throw std::invalid_argument("position kernel: limits 0 to 2");
    std::array<int, pk::kAllClasses + 1> kind_of;
    kind_of.fill(-1);
    begin_.push_back(0);
    n_begin_.push_back(0);
    for (const PatternClasses& pattern : patterns) {
      if (pattern.empty() || pattern.size() > static_cast<std::size_t>(pk::kPlaces))
        throw std::invalid_argument("position kernel: patterns of 1 to 20 letters");
      longest_ = std::max(longest_, pattern.size());
      int never = 0;
      for (std::size_t place = 0; place < pattern.size(); ++place) {
        const std::uint8_t set = pattern[place] & pk::kAllClasses;
        // An empty set can match nothing, so the place is a mismatch at every start. It is counted
        // once here instead of being tested during the scan.
        if (set == 0) {
          ++never;
          continue;
        }
        if (set == pk::kAllClasses) continue;
        if (kind_of[set] < 0) {
          kind_of[set] = static_cast<int>(kinds_.size());
          kinds_.push_back(set);
        }
        // Set and place share one number: with 20 places, set 3 at place 7 gives 67.
        const auto pair = static_cast<std::uint16_t>(kind_of[set] * pk::kPlaces + static_cast<int>(place));
        (set == pk::kInsideClasses ? n_pairs_ : pairs_).push_back(pair);
      }
      begin_.push_back(static_cast<std::uint32_t>(pairs_.size()));
      n_begin_.push_back(static_cast<std::uint32_t>(n_pairs_.size()));
      // Three already exceeds the highest limit, so larger counts need no distinction.
      never_.push_back(static_cast<std::uint8_t>(std::min(never, 3)));
    }
    const std::uint32_t checked = limit == 0   ? pk::kChecked<0>
                                  : limit == 1 ? pk::kChecked<1>
                                               : pk::kChecked<2>;
    std::vector<bool> used(static_cast<std::size_t>(pk::kMaxKinds * pk::kPlaces));
    for (std::size_t m = 0; m < never_.size(); ++m) {
      order_.push_back(
          {static_cast<std::uint32_t>(m), begin_[m], begin_[m + 1], n_begin_[m], n_begin_[m + 1], never_[m]});
      // Only the first pairs of each pattern, as many as the limit calls for, are marked. The
      // flags merge duplicates between patterns, and used_ comes out ascending.
      for (std::uint32_t i = begin_[m]; i < begin_[m + 1] && i < begin_[m] + checked; ++i)
        used[pairs_[i]] = true;
    }
    // Patterns with fewer pairs come first, and ties keep their input order. Each entry carries
    // its own pattern number and ranges, so reordering loses nothing.
    std::stable_sort(order_.begin(), order_.end(),
                     [](const pk::PatternPlaces& a, const pk::PatternPlaces& b) {
                       return a.end - a.begin < b.end - b.begin;
                     });
    for (std::size_t pair = 0; pair < used.size(); ++pair)
      if (used[pair]) used_.push_back(static_cast<std::uint16_t>(pair));
    std::vector<std::uint8_t> sets = kinds_;
    // The outside class goes last, at index kinds_.size(), matching the extra entry that kind_bits
    // writes.
    sets.push_back(1u << pk::kClassOutside);
    // Each group of eight sets has 16 bytes indexed by class, with one bit per set. Set 9 holding
    // class 2 sets bit 1 of byte 18.
    lookup_.assign(16 * ((sets.size() + 7) / 8), 0);
    for (std::size_t k = 0; k < sets.size(); ++k)
      for (int c = 0; c < pk::kClasses; ++c)
        if (sets[k] >> c & 1)
          lookup_[16 * (k / 8) + static_cast<std::size_t>(c)] |= static_cast<std::uint8_t>(1u << (k % 8));
  }

  void scan(const std::uint8_t* places, std::size_t count, std::vector<KernelSite>& sites) const override {
    if (count == 0 || never_.empty()) return;
    pk::Plan plan;
    plan.patterns = static_cast<std::uint32_t>(never_.size());
    plan.order = order_.data();
    plan.pairs = pairs_.data();
    plan.n_pairs = n_pairs_.data();
    plan.kinds = kinds_.data();
    plan.kind_count = static_cast<int>(kinds_.size());
    plan.lookup = lookup_.data();
    plan.used = used_.data();
    plan.used_count = static_cast<std::uint32_t>(used_.size());
    plan.limit = limit_;
    plan.longest = longest_;
    std::vector<pk::BlockSites> scratch(never_.size());
    // A false result leads to a full portable scan from 0, so the AVX2 scan must return false only
    // before it has emitted sites, or they would appear twice.
    if (avx2_ && pk::scan_range_avx2(plan, places, 0, count, scratch.data(), emit_block, &sites)) return;
    pk::scan_range_for<PortableOps>(plan, places, 0, count, scratch.data(), emit_block, &sites);
  }

 private:
  int limit_;
  bool avx2_;
  std::size_t longest_ = 1;
  std::vector<std::uint8_t> kinds_;
  std::vector<std::uint8_t> lookup_;
  std::vector<pk::PatternPlaces> order_;
  // Pattern m owns pairs_ from begin_[m] up to begin_[m + 1], hence one entry more than there are
  // patterns; n_begin_ does the same for n_pairs_.
  std::vector<std::uint32_t> begin_;
  std::vector<std::uint16_t> pairs_;
  std::vector<std::uint32_t> n_begin_;
  std::vector<std::uint16_t> n_pairs_;
  std::vector<std::uint8_t> never_;
  std::vector<std::uint16_t> used_;
};

}  // namespace

// Throws std::invalid_argument for a limit outside 0 to 2 or a pattern that is empty or too long.
// An empty pattern list is accepted and yields no sites.
std::unique_ptr<SiteKernel> make_position_kernel(std::span<const PatternClasses> patterns, int limit,
                                                 bool avx2) {
  return std::make_unique<PositionKernel>(patterns, limit, avx2);
}

}  // namespace zelmor
