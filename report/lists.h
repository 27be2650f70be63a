#pragma once

#include <cstdint>
#include <ostream>

#include "input/text_reader.h"
#include "scan/hit_table.h"

namespace zelmor {

// c - a*b; the lists use it for their line-break test (zero when c = a*b).
std::int64_t minus_product(std::int64_t a, std::int64_t b, std::int64_t c);

// The screen site list of output mode 1: "%d, %s   " per site, a "\n\r"
// after the entries with index 5, 10, 15 ... (so the first line holds six).
// Writes nothing for an empty table.
void list_sites_on_screen(std::ostream& out, const HitTable& hits);

// The output file of modes 0 and 2: the position list (mode 2 only), then the
// graphical display in blocks of 50 positions. final_position is the
// sequence length P the scan reported; the sequence reader must stand at the
// start of the sequence file. Writes nothing for an empty table.
void write_file_report(const HitTable& hits, std::int64_t final_position, TextReader& sequence,
                       std::ostream& out, int output_mode);

}  // namespace zelmor
