#include "scan/kernel_positions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

#include "input/char_class.h"
#include "scan/kernel_positions_body.h"

namespace zelmor {

namespace pk = position_kernel;

namespace {

static_assert(std::endian::native == std::endian::little, "kind bitmaps are read as little-endian words");

struct PortableOps {
  // Bit i of out[k]: class byte i is of kind k (k = 4: anything but outside).
  static void kind_bits(const std::uint8_t* classes, std::uint32_t (&out)[pk::kKinds]) {
    for (std::uint32_t& o : out) o = 0;
    for (int half = 0; half < 4; ++half) {
      std::uint64_t x;
      std::memcpy(&x, classes + 8 * half, 8);
      for (int k = 0; k < pk::kKinds; ++k) {
        const std::uint8_t c = k == pk::kKindN ? pk::kClassOutside : static_cast<std::uint8_t>(k);
        const std::uint64_t y = x ^ (c * 0x0101010101010101ull);
        // High bit of each byte: the byte is zero.
        const std::uint64_t t = (y & 0x7f7f7f7f7f7f7f7full) + 0x7f7f7f7f7f7f7f7full;
        std::uint64_t zero = ~(t | y | 0x7f7f7f7f7f7f7f7full);
        if (k == pk::kKindN) zero ^= 0x8080808080808080ull;
        const auto eight = static_cast<std::uint32_t>(((zero >> 7) * 0x0102040810204080ull) >> 56);
        out[k] |= eight << (8 * half);
      }
    }
  }
  static bool all_ones(const pk::Word& w) { return (w[0] & w[1] & w[2] & w[3]) == ~std::uint64_t{0}; }
  static bool all_zero(const pk::Word& w) { return (w[0] | w[1] | w[2] | w[3]) == 0; }
};

bool has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

struct Emitter {
  std::int64_t start;
  std::vector<Hit>* out;
};

// Sites in position order, then motif order: a counting sort of the block's
// sites by position, stable in motif order.
void emit_block(void* context, std::size_t block, pk::BlockSites* sites, std::size_t count) {
  const Emitter& e = *static_cast<const Emitter*>(context);
  std::vector<Hit>& out = *e.out;
  const std::int64_t base = e.start + static_cast<std::int64_t>(block) + 1;
  if (count == 1) {
    for (int w = 0; w < 4; ++w) {
      for (std::uint64_t lanes = sites[0].lanes[w]; lanes; lanes &= lanes - 1)
        out.push_back(Hit{base + 64 * w + std::countr_zero(lanes), sites[0].motif});
    }
    return;
  }
  std::sort(sites, sites + count,
            [](const pk::BlockSites& a, const pk::BlockSites& b) { return a.motif < b.motif; });
  std::array<std::uint32_t, pk::kBlock + 1> at{};
  for (std::size_t s = 0; s < count; ++s) {
    for (int w = 0; w < 4; ++w) {
      for (std::uint64_t lanes = sites[s].lanes[w]; lanes; lanes &= lanes - 1)
        ++at[static_cast<std::size_t>(64 * w + std::countr_zero(lanes)) + 1];
    }
  }
  for (std::size_t i = 1; i <= pk::kBlock; ++i) at[i] += at[i - 1];
  const std::size_t old = out.size();
  out.resize(old + at[pk::kBlock]);
  Hit* const dest = out.data() + old;
  for (std::size_t s = 0; s < count; ++s) {
    for (int w = 0; w < 4; ++w) {
      for (std::uint64_t lanes = sites[s].lanes[w]; lanes; lanes &= lanes - 1) {
        const int lane = 64 * w + std::countr_zero(lanes);
        dest[at[static_cast<std::size_t>(lane)]++] = Hit{base + lane, sites[s].motif};
      }
    }
  }
}

}  // namespace

PositionKernel::PositionKernel(const std::vector<std::string>& patterns, int limit) : limit_(limit) {
  if (limit != 1 && limit != 2) throw std::invalid_argument("mismatch limit must be 1 or 2");
  std::array<bool, pk::kKinds * pk::kPlaces> used{};
  begin_.push_back(0);
  n_begin_.push_back(0);
  for (const std::string& pattern : patterns) {
    if (pattern.empty() || pattern.size() > static_cast<std::size_t>(pk::kPlaces))
      throw std::invalid_argument("a pattern must have 1 to 20 letters");
    int never = 0;
    for (int place = 0; place < static_cast<int>(pattern.size()); ++place) {
      int kind;
      switch (pattern_code(static_cast<unsigned char>(pattern[static_cast<std::size_t>(place)]))) {
        case kNucA: kind = 0; break;
        case kNucC: kind = 1; break;
        case kNucG: kind = 2; break;
        case kNucT: kind = 3; break;
        case kPatternN: kind = pk::kKindN; break;
        default: kind = -1; break;
      }
      if (kind < 0) {
        ++never;
        continue;
      }
      const auto pair = static_cast<std::uint8_t>(kind * pk::kPlaces + place);
      (kind == pk::kKindN ? n_pairs_ : pairs_).push_back(pair);
    }
    begin_.push_back(static_cast<std::uint32_t>(pairs_.size()));
    n_begin_.push_back(static_cast<std::uint32_t>(n_pairs_.size()));
    never_.push_back(static_cast<std::uint8_t>(std::min(never, 3)));
  }
  const int checked = limit == 1 ? pk::kChecked<1> : pk::kChecked<2>;
  for (std::size_t m = 0; m < never_.size(); ++m) {
    order_.push_back(static_cast<std::uint32_t>(m));
    for (std::uint32_t i = begin_[m]; i < begin_[m + 1] && i < begin_[m] + static_cast<std::uint32_t>(checked); ++i)
      used[pairs_[i]] = true;
  }
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return begin_[a + 1] - begin_[a] < begin_[b + 1] - begin_[b]; });
  for (std::size_t pair = 0; pair < used.size(); ++pair)
    if (used[pair]) used_.push_back(static_cast<std::uint8_t>(pair));
}

void PositionKernel::scan(const std::uint8_t* classes, std::int64_t start, std::size_t first, std::size_t end,
                          bool use_avx2, std::vector<Hit>& out) const {
  if (first >= end || never_.empty()) return;
  pk::Plan plan;
  plan.motifs = static_cast<std::uint32_t>(never_.size());
  plan.order = order_.data();
  plan.begin = begin_.data();
  plan.pairs = pairs_.data();
  plan.n_begin = n_begin_.data();
  plan.n_pairs = n_pairs_.data();
  plan.never = never_.data();
  plan.used = used_.data();
  plan.used_count = static_cast<std::uint32_t>(used_.size());
  plan.limit = limit_;
  std::vector<pk::BlockSites> scratch(never_.size());
  Emitter emitter{start, &out};
  if (use_avx2 && has_avx2() &&
      pk::scan_range_avx2(plan, classes, first, end, scratch.data(), emit_block, &emitter))
    return;
  pk::scan_range_for<PortableOps>(plan, classes, first, end, scratch.data(), emit_block, &emitter);
}

}  // namespace zelmor
