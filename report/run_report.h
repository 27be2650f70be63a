#pragma once

#include <cstddef>
#include <ostream>

#include "input/text_reader.h"

namespace zelmor {

// How a run shares out its work; every choice writes the same bytes.
struct RunOptions {
  // 0: every CPU the process may run on (one for a short sequence).
  unsigned threads = 0;
  // The most comparisons (window positions x motif records) in a piece of
  // work, which is at least one block of the display and fewer where the
  // sites are dense. Tests make it small to cross many piece boundaries.
  std::size_t piece_comparisons = std::size_t{1} << 21;
  // What waits in memory, beyond which it goes to a temporary file: the
  // display's text until a first site, up to this; the letters of the
  // display that follows the position list, up to 8 times this, and its
  // sites up to twice this (a byte a letter against 8 bytes a site, and
  // the letters are what every long run needs back); the text of its
  // stretches dense in sites, drawn at once, up to 4 times this.
  std::size_t spill_memory = std::size_t{8} << 20;
  bool allow_avx2 = true;
  // A sequence with fewer comparisons than this is done on the calling
  // thread alone: starting the others would cost more than they save.
  // Tests lower it to share out runs short enough to check.
  std::size_t comparisons_for_threads = std::size_t{1} << 22;
};

// The scan and the report of a run in one pass over the sequence file:
// the bytes of scan_for_sites (without a step trace) followed, when it
// found a site, by list_sites_on_screen for output mode 1, or by
// write_file_report over the rewound sequence file for modes 0 and 2 - but
// the sequence file is read once, the sites are reported as they are
// found, and memory stays bounded by the pieces in flight however long the
// sequence and however many the sites. The position list of mode 2, which
// comes first, is written as the sites are found; the display waits in
// memory or in an unlinked temporary file. Leaves the motif file at its
// start and the sequence file at its end.
void scan_and_report(TextReader& motifs, TextReader& sequence, int mismatch_limit, int output_mode,
                     std::ostream& out, const RunOptions& options = {});

}  // namespace zelmor
