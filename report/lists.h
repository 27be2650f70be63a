#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "input/text_reader.h"
#include "scan/hit_table.h"

namespace zelmor {

// How the lists and the file report share out their work; every choice
// writes the same bytes.
struct ReportOptions {
  // 0: as many threads as this process may run on (one for a small report).
  unsigned threads = 0;
  // The output is made in pieces, formatted in parallel and written in
  // order: a piece of the display holds this many blocks, fewer where they
  // hold more than piece_sites sites (a block's sites all stay in its
  // piece); a piece of a list holds piece_sites entries.
  // Tests make them small to cross many piece boundaries.
  std::size_t piece_blocks = 256;
  std::size_t piece_sites = std::size_t{1} << 15;
};

// The screen site list of output mode 1: "%d, %s   " per site, a "\n\r"
// after the entries with index 5, 10, 15 ... (so the first line holds six).
// Writes nothing for an empty table.
void list_sites_on_screen(std::ostream& out, const HitTable& hits, const ReportOptions& options = {});

// The output file of modes 0 and 2: the position list (mode 2 only), then the
// graphical display in blocks of 50 positions. final_position is the
// sequence length P the scan reported; the sequence reader must stand at the
// start of the sequence file, and is left where the last sequence line
// stopped reading. Writes nothing for an empty table.
void write_file_report(const HitTable& hits, std::int64_t final_position, TextReader& sequence,
                       std::ostream& out, int output_mode, const ReportOptions& options = {});

// The same two, made the straightforward way: a line of a list, or a line
// of a block, at a time, the block loop carrying the first hit index and the
// sequence file's reading position from one block to the next. Slow for
// whole genomes; kept as the reference that the fast ones are tested against.
void list_sites_on_screen_reference(std::ostream& out, const HitTable& hits);
void write_file_report_reference(const HitTable& hits, std::int64_t final_position, TextReader& sequence,
                                 std::ostream& out, int output_mode);

}  // namespace zelmor
