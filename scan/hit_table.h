#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

// One site: where the pattern's first letter lies (counted from 1; overhang
// sites are recorded at 1) and which motif name matched.
struct Hit {
  std::int64_t position;
  std::uint32_t name;  // index into HitTable::names
};

// The sites in the order the scan found them: positions never decrease;
// within a position motif-file order; at position 1 each record's overhangs
// (largest first) before its ordinary comparison. There is no cap.
struct HitTable {
  std::vector<Hit> hits;
  std::vector<std::string> names;  // each motif name once, as stored (at most 14 bytes)

  std::size_t size() const { return hits.size(); }
  bool empty() const { return hits.empty(); }
  std::int64_t position(std::size_t i) const { return hits[i].position; }
  std::string_view name(std::size_t i) const { return names[hits[i].name]; }
};

}  // namespace zelmor
