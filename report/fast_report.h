#pragma once

#include <cstdint>
#include <ostream>

#include "input/text_reader.h"
#include "report/lists.h"
#include "scan/hit_table.h"

namespace zelmor {

// The screen list and the file report with the bytes of their references in
// report/lists.h, for whole genomes: made in pieces that are formatted on up
// to options.threads threads and written in order, memory bounded by the
// pieces in flight, without a call or an allocation per site.
void list_sites_on_screen_fast(std::ostream& out, const HitTable& hits, const ReportOptions& options);
void write_file_report_fast(const HitTable& hits, std::int64_t final_position, TextReader& sequence,
                            std::ostream& out, int output_mode, const ReportOptions& options);

}  // namespace zelmor
