#pragma once

// What every piece of one fast report shares, and the motif names made
// ready to be copied.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "report/layout.h"
#include "scan/hit_table.h"

namespace zelmor {

// A motif name ready to be copied: names of up to 16 bytes as 16 bytes,
// padded with blanks, so that a copy is one fixed-size move; the bytes past
// the name are overwritten by whatever follows it. 32 bytes in all, so that
// a cell's place is its index shifted.
struct alignas(32) NameCell {
  char bytes[16];
  std::uint32_t size;
  bool fits;
};
static_assert(sizeof(NameCell) == 32);

inline std::vector<NameCell> name_cells(const HitTable& hits) {
  std::vector<NameCell> cells(hits.names.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string& name = hits.names[i];
    NameCell& cell = cells[i];
    cell.size = static_cast<std::uint32_t>(name.size());
    cell.fits = name.size() <= sizeof cell.bytes;
    std::memset(cell.bytes, ' ', sizeof cell.bytes);
    if (cell.fits) std::memcpy(cell.bytes, name.data(), name.size());
  }
  return cells;
}

// What every piece of one report shares.
struct FastReport {
  const HitTable& table;
  std::vector<NameCell> names;
  std::size_t longest_name;  // in bytes, at least 16 (what a name copy may write)
  std::int64_t final_position;
  DisplayShape shape;
  std::size_t piece_blocks;
  std::size_t piece_sites;
};

// Writes the name and returns the end of it; needs 16 bytes of room beyond
// the name.
inline char* put_name(char* at, const FastReport& report, std::uint32_t name) {
  const NameCell& cell = report.names[name];
  if (cell.fits) {
    std::memcpy(at, cell.bytes, sizeof cell.bytes);
  } else {
    std::memcpy(at, report.table.names[name].data(), cell.size);
  }
  return at + cell.size;
}

}  // namespace zelmor
