#pragma once

#include <cstdint>
#include <string_view>

#include "input/motif_reader.h"
#include "input/text_reader.h"
#include "scan/hit_table.h"

namespace zelmor {

struct ScanResult {
  HitTable table;
  std::int64_t final_position = 1;  // one more than the characters that entered the window
  std::size_t hit_count() const { return table.size(); }
};

// zelmor-step's view into the scan: the echo of every motif line read (both
// phases) and the trace after every record read in the reading phase.
class StepTrace : public LineEcho {
 public:
  // Called after each read_motif_record of the reading phase, the read that
  // ends the pass included, before that record's comparisons.
  virtual void record_read(std::string_view name, int mismatch_counter, std::string_view pattern) = 0;
};

// The straightforward scan: every pass reads the motif file from its start.
// With a step trace it echoes and traces as zelmor-step does.
ScanResult scan_for_sites(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                          StepTrace* step = nullptr);

}  // namespace zelmor
