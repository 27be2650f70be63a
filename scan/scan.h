#pragma once

#include <cstdint>
#include <string_view>

#include "input/motif_reader.h"
#include "input/sequence_window.h"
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

// Mismatches of a pattern of n letters against the window at its position.
// Stops as soon as the count exceeds the limit (the result is then limit + 1).
int count_mismatches(int n, std::string_view pattern, const SequenceWindow& window, int limit);

// The same with the pattern moved overhang places to the left: pattern letter
// i + overhang lies against window place i, and each of the last `overhang`
// places, which have no pattern letter, is one mismatch.
int count_overhang_mismatches(int n, std::string_view pattern, const SequenceWindow& window,
                              int limit, int overhang);

// Appends a site; returns the new hit count.
std::size_t add_hit(HitTable& table, std::int64_t position, std::uint32_t name);

// The scan of every window position against every motif record. zelmor-step
// passes its trace; the others pass none.
ScanResult scan_for_sites(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                          StepTrace* step = nullptr);

// The straightforward scan: every pass reads the motif file again from its
// start. It is what zelmor-step runs, and the reference for faster scans.
ScanResult scan_reference(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                          StepTrace* step = nullptr);

}  // namespace zelmor
