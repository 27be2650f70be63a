#include "report/fast_report.h"
#include "report/lists.h"

namespace zelmor {

// The fast report gives the references' bytes for every table; the
// references stay for the tests that hold it to them.
void list_sites_on_screen(std::ostream& out, const HitTable& hits, const ReportOptions& options) {
  list_sites_on_screen_fast(out, hits, options);
}

void write_file_report(const HitTable& hits, std::int64_t final_position, TextReader& sequence,
                       std::ostream& out, int output_mode, const ReportOptions& options) {
  if (hits.empty()) return;  // not even the position list
  write_file_report_fast(hits, final_position, sequence, out, output_mode, options);
}

}  // namespace zelmor
