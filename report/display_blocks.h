#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "report/fast_markers.h"
#include "report/fast_report_context.h"
#include "report/text_buffer.h"
#include "scan/hit_table.h"

namespace zelmor {

// Blocks first_block to end_block - 1 of a display, as the block loop draws
// them: marker lines, ruler, line end, sequence line, and the block end after
// every block but the display's last (which holds_last_block says is among
// them). hits: the blocks' sites, in table order; letters: the blocks'
// letters, per_block to a block. ruler is scratch space.
void append_display_blocks(TextBuffer& text, MarkerScratch& markers, std::string& ruler,
                           const FastReport& report, std::int64_t final_position, std::int64_t first_block,
                           std::int64_t end_block, bool holds_last_block, std::span<const Hit> hits,
                           std::string_view letters, std::size_t per_block);

}  // namespace zelmor
