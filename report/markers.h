#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "report/layout.h"
#include "scan/hit_table.h"

namespace zelmor {

// The marker lines of one block, stacked as marker_line (report/layout.h)
// says. Each line lists hit-table indices in the order they were assigned
// to it.
struct MarkerLayout {
  std::array<std::vector<std::size_t>, kMarkerLines> lines;
};

// Draws the sites of block `block` (-1: a display that is one single block,
// every remaining site drawn) that start at hit index first_hit, and returns
// the index of the first site left for a later block (first_hit itself when
// nothing is drawn). Writes 0 to 6 lines, each ending in "\n\r".
std::size_t write_marker_lines(std::ostream& out, const HitTable& hits, std::int64_t block,
                               std::size_t first_hit);

// Writes a layout that holds at least one site, its highest line first; each
// name starts in its site's column unless an earlier name on the line has
// already passed it, in which case it follows that name directly.
void print_marker_layout(const MarkerLayout& layout, std::int64_t block, std::ostream& out,
                         const HitTable& hits);

}  // namespace zelmor
