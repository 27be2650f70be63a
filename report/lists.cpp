#include "report/lists.h"

#include <string>

#include "report/layout.h"
#include "report/markers.h"
#include "report/ruler.h"
#include "report/write_text.h"

namespace zelmor {

namespace {

// Each line is built whole and written once.
template <typename AppendEntry>
void write_list(std::ostream& out, std::size_t count, std::size_t per_line, AppendEntry append_entry) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    append_entry(line, i);
    if (ends_list_line(i, per_line)) {
      line += kLineEnd;
      write_text(out, line);
      line.clear();
    }
  }
  write_text(out, line);
}

void write_position_list(std::ostream& out, const HitTable& hits) {
  write_list(out, hits.size(), kPositionsPerLine, [&hits](std::string& line, std::size_t i) {
    append_number(line, hits.position(i));
    line += ", ";
  });
  write_text(out, kLineEnd);
}

// One block: its marker lines, the ruler, and the sequence line, which reads
// on where the previous block's stopped.
std::size_t write_block(const HitTable& hits, std::int64_t final_position, TextReader& sequence,
                        std::ostream& out, std::int64_t block, std::size_t first_hit) {
  const std::size_t next = write_marker_lines(out, hits, block, first_hit);
  write_ruler_line(final_position, out, block);
  write_text(out, kLineEnd);
  write_sequence_line(sequence, out, final_position);
  return next;
}

}  // namespace

void list_sites_on_screen_reference(std::ostream& out, const HitTable& hits) {
  write_list(out, hits.size(), kScreenEntriesPerLine, [&hits](std::string& line, std::size_t i) {
    append_number(line, hits.position(i));
    line += ", ";
    line += hits.name(i);
    line += "   ";
  });
}

void write_file_report_reference(const HitTable& hits, std::int64_t final_position, TextReader& sequence,
                                 std::ostream& out, int output_mode) {
  if (hits.empty()) return;
  if (output_mode == 2) write_position_list(out, hits);

  if (final_position <= kBlockWidth) {
    write_block(hits, final_position, sequence, out, -1, 0);
    return;
  }
  // Every block but the last covers 50 positions and ends with two empty
  // lines; the last ends the file without a line end.
  std::int64_t block = 0;
  std::size_t first_hit = 0;
  do {
    first_hit = write_block(hits, final_position, sequence, out, block, first_hit);
    write_text(out, kBlockEnd);
    ++block;
  } while (final_position - kBlockWidth * block > kBlockWidth);
  write_block(hits, final_position, sequence, out, block, first_hit);
}

}  // namespace zelmor
