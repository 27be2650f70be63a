#pragma once

#include <cstddef>

#include "report/fast_report_context.h"
#include "report/text_buffer.h"

namespace zelmor {

// Entries [first, first + count) of a list, hits[0] to hits[count - 1],
// which breaks its line after the entries with index per_line,
// 2 x per_line, 3 x per_line ... (ends_list_line):
// "%d, " per entry, with_names "%d, %s   ". No call per entry: the numbers
// are written by Decimal (report/decimal.h).
void append_list_entries(TextBuffer& text, const FastReport& report, const Hit* hits, std::size_t count,
                         std::size_t first, std::size_t per_line, bool with_names);

}  // namespace zelmor
