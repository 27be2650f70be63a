#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "report/fast_report_context.h"
#include "report/layout.h"
#include "report/text_buffer.h"

namespace zelmor {

// The marker lines' working memory, sized to the largest block met so far.
struct MarkerScratch {
  // A block whose sites all aim inside it: bit k of word k / 64 tells
  // whether site k stands at the position of site k - 1, and the sites of
  // each line as such bits (words line * words_per_line on).
  std::vector<std::uint64_t> same;
  std::vector<std::uint64_t> on_lines;
  // Any other block: the sites of each line, in table order.
  std::array<std::vector<Hit>, kMarkerLines> lines;
  std::array<std::size_t, kMarkerLines> on_line{};

  void make_room(std::size_t sites) {
    if (lines[0].size() >= sites) return;
    for (std::vector<Hit>& line : lines) line.resize(sites);
  }
  void make_room_for_bits(std::size_t words) {
    if (same.size() >= words) return;
    same.resize(words);
    on_lines.resize(words * kMarkerLines);
  }
};

// The marker lines of the sites hits[0] to hits[count - 1], which `block`
// draws, stacked and placed as write_marker_lines does it: the highest line
// first, line 0 last.
void append_marker_lines(TextBuffer& text, MarkerScratch& scratch, const FastReport& report,
                         std::int64_t block, const Hit* hits, std::size_t count);

// The same for block `block` of a display, whose sites start at hits[first]
// and end where block_sites_end says, which it returns.
std::size_t append_block_marker_lines(TextBuffer& text, MarkerScratch& scratch, const FastReport& report,
                                      std::int64_t block, std::span<const Hit> hits, std::size_t first);

}  // namespace zelmor
