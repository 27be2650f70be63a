#pragma once

// The rules of the report's layout, each written once and used by the
// straightforward report and the fast one alike.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/line_end.h"
#include "scan/hit_table.h"

namespace zelmor {

// Positions per block of the display.
inline constexpr std::int64_t kBlockWidth = 50;
// What follows every block of the display but the last (every line ends in
// kLineEnd).
inline constexpr std::string_view kBlockEnd = "\n\r\n\n";
// The position list breaks its line after the entries with index 12, 24,
// 36 ..., the screen list after 5, 10, 15 ..., so each list's first line
// holds one entry more than the others.
inline constexpr std::size_t kPositionsPerLine = 12;
inline constexpr std::size_t kScreenEntriesPerLine = 5;
// Whether entry i of a list ends its line.
constexpr bool ends_list_line(std::size_t i, std::size_t per_line) { return i > 0 && i % per_line == 0; }

// The blocks of a display of P = final_position positions. A display of at
// most 50 positions is one single block, numbered -1, whose ruler and
// sequence line take P positions and which draws every site; a longer one
// has blocks 0 to (P - 1) / 50 of 50 letters each, the last cut short on the
// ruler only.
struct DisplayShape {
  std::int64_t last_block;         // -1: a display of one single block
  std::int64_t letters_per_block;  // the positions of a sequence line
};

constexpr DisplayShape display_shape(std::int64_t final_position) {
  if (final_position <= kBlockWidth) return {-1, std::max<std::int64_t>(final_position, 0)};
  return {(final_position - 1) / kBlockWidth, kBlockWidth};
}

// Where block `block` counts its columns from: block -1 as block 0.
constexpr std::int64_t block_offset(std::int64_t block) { return block > 0 ? kBlockWidth * block : 0; }

// The last position of block `block` (0 on).
constexpr std::int64_t block_last_position(std::int64_t block) { return kBlockWidth * (block + 1); }

// The sites a block draws: from `first` (where the previous block stopped)
// up to the first site beyond the block's end; the single block draws every
// site left. Returns the end of them.
inline std::size_t block_sites_end(std::span<const Hit> hits, std::int64_t block, std::size_t first) {
  if (first >= hits.size()) return first;
  if (block < 0) return hits.size();
  const std::int64_t block_end = block_last_position(block);
  std::size_t end = first;
  while (end < hits.size() && hits[end].position <= block_end) ++end;
  return end;
}
inline std::size_t block_sites_end(const HitTable& hits, std::int64_t block, std::size_t first) {
  return block_sites_end(std::span<const Hit>(hits.sites), block, first);
}

// The marker lines stand above the ruler, line 0 directly above it. The
// sites at one position stack: the first on line 0, the next four on lines
// 1 to 4, the sixth and every later one on line 5. The positions of a hit
// table never decrease, so a site's line follows from its rank among the
// sites at its position.
inline constexpr std::size_t kMarkerLines = 6;
constexpr std::size_t marker_line(std::size_t rank_at_position) {
  return std::min(rank_at_position, kMarkerLines - 1);
}

}  // namespace zelmor
