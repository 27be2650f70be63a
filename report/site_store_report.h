#pragma once

#include <cstdint>
#include <ostream>

#include "input/text_reader.h"
#include "report/lists.h"
#include "scan/site_store.h"

namespace zelmor {

// The screen list and the file report of the sites in a store, however many:
// the bytes of list_sites_on_screen and write_file_report over a table of the
// same sites and names. The store is read through in order (twice for the
// position list and the display), in pieces formatted on up to
// options.threads threads and written in order, so memory holds the pieces
// in flight, not the sites. A store that fails to read back ends the output
// there; its error() tells of it. Writes nothing for an empty store.
void list_sites_on_screen(std::ostream& out, SiteStore& sites, const ReportOptions& options = {});
void write_file_report(SiteStore& sites, std::int64_t final_position, TextReader& sequence, std::ostream& out,
                       int output_mode, const ReportOptions& options = {});

}  // namespace zelmor
