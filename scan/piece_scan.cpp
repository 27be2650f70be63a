#include "scan/piece_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "input/motif_reader.h"
#include "scan/site_scan.h"
#include "scan/window_compare.h"

namespace zelmor {

PieceScanner::PieceScanner(TextReader& motifs, int mismatch_limit, const KernelOptions& options)
    : limit_(mismatch_limit) {
  std::string name;
  std::string pattern;
  int mismatch_counter = 0;
  for (;;) {
    name.clear();
    pattern.clear();
    if (read_motif_record(motifs, name, pattern, mismatch_counter) == 0) break;
    if (names_.size() == kMaxHitNames) throw std::bad_alloc();
    names_.push_back(name);
    patterns_.push_back(pattern);
  }
  motifs.rewind();
  std::vector<PatternClasses> classes;
  classes.reserve(patterns_.size());
  for (const std::string& p : patterns_) classes.push_back(exact_pattern_classes(p));
  // The hits keep no mismatch counts.
  KernelOptions kernel_options = options;
  kernel_options.mismatches = false;
  kernel_ = choose_kernel(classes, mismatch_limit, kernel_options);
}

namespace {

// The hits of a kernel's sites at `out`, `position` being the position of
// a site's start 0. Built from the sites' bits in registers, the loop is
// vectorised; constructed field by field, GCC stores each hit's whole word
// and then its name's bytes again. The fields lie as the ABI lays them
// out, the first lowest: a site's start in its low 32 bits, its pattern
// from bit 32; a hit's position in its low 40 bits, its name from bit 40.
void put_hits(const std::vector<KernelSite>& found, std::int64_t position, Hit* out) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kPosition = (std::uint64_t{1} << 40) - 1;
    const auto* in = reinterpret_cast<const unsigned char*>(found.data());
    auto* to = reinterpret_cast<unsigned char*>(out);
    const std::size_t n = found.size();
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t bits;
      std::memcpy(&bits, in + 8 * i, 8);
      bits = (((bits & 0xffffffffu) + static_cast<std::uint64_t>(position)) & kPosition) |
             (bits << 8 & ~kPosition);
      std::memcpy(to + 8 * i, &bits, 8);
    }
  } else {
    for (const KernelSite& site : found) *out++ = Hit{position + site.offset, site.pattern};
  }
}

}  // namespace

void PieceScanner::scan(const SequenceWindow& first_fill, std::int64_t first, std::string_view chars,
                        std::size_t count, Scratch& scratch, std::vector<Hit>& sites) const {
  if (patterns_.empty() || count == 0) return;
  std::size_t from = 0;
  if (first == 0) {
    // Position 1: per record the overhangs, largest first, then the ordinary comparison.
    for (std::size_t r = 0; r < patterns_.size(); ++r) {
      const std::string& pattern = patterns_[r];
      const int n = static_cast<int>(pattern.size());
      const auto name = static_cast<std::uint32_t>(r);
      for (int k = limit_; k >= 1; --k) {
        if (count_overhang_mismatches(n, pattern, first_fill, limit_, k) <= limit_)
          add_hit_to(sites, 1, name);
      }
      if (count_mismatches(n, pattern, first_fill, limit_) <= limit_) add_hit_to(sites, 1, name);
    }
    from = 1;
  }
  if (from >= count) return;
  // The places the kernel reads, past the end of the sequence marked so.
  const std::size_t span = count + kMaxPatternLetters - 1;
  scratch.places.resize(span);
  const std::size_t inside = std::min(span, chars.size());
  classify_places(reinterpret_cast<const unsigned char*>(chars.data()), inside, scratch.places.data());
  std::fill(scratch.places.begin() + static_cast<std::ptrdiff_t>(inside), scratch.places.end(),
            std::uint8_t{kPlaceOutside});
  scratch.found.clear();
  kernel_->scan(scratch.places.data() + from, count - from, scratch.found);
  const std::int64_t position = first + static_cast<std::int64_t>(from) + 1;
  // Room made once (and geometrically: the caller may append piece after
  // piece to one table), then the hits written through a pointer.
  const std::size_t old = sites.size();
  const std::size_t need = old + scratch.found.size();
  if (sites.capacity() < need) sites.reserve(std::max(need, 2 * sites.capacity()));
  sites.resize(need);
  put_hits(scratch.found, position, sites.data() + old);
}

}  // namespace zelmor
