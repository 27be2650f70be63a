/*
 * Draws a run of consecutive blocks into one text buffer, carrying the marker position and the
 * label's digits from block to block so that each block continues from the one before.
 */
#include "report/display_blocks.h"

#include "console/line_end.h"
#include "report/decimal.h"
#include "report/layout.h"
#include "report/ruler.h"

namespace zelmor {

void append_display_blocks(TextBuffer& text, MarkerScratch& markers, std::string& ruler,
                           const FastReport& report, std::int64_t final_position, std::int64_t first_block,
                           std::int64_t end_block, bool holds_last_block, std::span<const Hit> hits,
                           std::string_view letters, std::size_t per_block) {
  std::size_t at = 0;
  Decimal start_label;
  for (std::int64_t block = first_block; block < end_block; ++block) {
    at = append_block_marker_lines(text, markers, report, block, hits, at);
    ruler.clear();
    append_ruler_line(ruler, final_position, block, start_label);
    text.append(ruler);
    text.append(kLineEnd);
    // Counted from the run's first block: with 60 per block and first_block 10, block 12 starts at
    // letter 120.
    const auto from = static_cast<std::size_t>(block - first_block) * per_block;
    if (from < letters.size()) text.append(letters.substr(from, per_block));
    if (!(holds_last_block && block + 1 == end_block)) text.append(kBlockEnd);
  }
}

}  // namespace zelmor
