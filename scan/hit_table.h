#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

// One site, in eight bytes: where the pattern's first letter lies (counted
// from 1; overhang sites are recorded at 1) and which motif name matched.
// A new hit is left unset, so that growing a vector of hits does not first
// zero the memory about to be written (GCC's library zeroes it a hit at a
// time, each copied from the one before).
struct Hit {
  Hit() {}
  Hit(std::int64_t at, std::uint32_t motif) : position(at), name(motif) {}

  std::int64_t position : 40;  // a trillion positions either way
  std::uint64_t name : 24;     // index into HitTable::names
};
static_assert(sizeof(Hit) == 8);

// The names a hit can tell apart; a scan of more motif records stops as one
// out of memory does.
inline constexpr std::size_t kMaxHitNames = std::size_t{1} << 24;

// The sites in the order the scan found them: positions never decrease;
// within a position motif-file order; at position 1 each record's overhangs
// (largest first) before its ordinary comparison. There is no cap.
struct HitTable {
  std::vector<Hit> sites;
  std::vector<std::string> names;  // each motif name once, as stored (at most 14 bytes)

  std::size_t size() const { return sites.size(); }
  bool empty() const { return sites.empty(); }
  std::int64_t position(std::size_t i) const { return sites[i].position; }
  std::string_view name(std::size_t i) const { return names[sites[i].name]; }
};

// Appends a site; returns the new hit count.
inline std::size_t add_hit_to(std::vector<Hit>& sites, std::int64_t position, std::uint32_t name) {
  sites.push_back(Hit{position, name});
  return sites.size();
}
inline std::size_t add_hit(HitTable& table, std::int64_t position, std::uint32_t name) {
  return add_hit_to(table.sites, position, name);
}

}  // namespace zelmor
