#pragma once

#include <cstdint>
#include <string_view>

#include "input/motif_reader.h"
#include "input/sequence_window.h"
#include "input/text_reader.h"
#include "scan/hit_table.h"
#include "scan/site_store.h"

namespace zelmor {

// A scan goes through the sequence one window position at a time, and at
// each position reads the motif file through once (a pass), comparing every
// record with the window. Its passes come in two phases:
//  - reading: after each pass the window takes the sequence's next letter;
//    the phase ends with the pass after which the sequence file has ended;
//  - draining: the window only shifts out what it holds, one pass per
//    position, until it is empty.
// A sequence that ends while the window is first filled has no reading
// phase. zelmor-step traces each record read in the reading phase only.
enum class ScanPhase { reading, draining };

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

// The scan of every window position against every motif record. zelmor-step
// passes its trace and gets the reference scan; the others get the fast scan
// (scan/fast_scan.h), which gives the same table.
ScanResult scan_for_sites(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                          StepTrace* step = nullptr);

// The straightforward scan: every pass reads the motif file again from its
// start. It is what zelmor-step runs, and the reference for faster scans.
ScanResult scan_reference(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                          StepTrace* step = nullptr);

// The same scan with its sites kept in a store, in bounded memory however
// many there are; returns the final position (ScanResult's). The store's
// error() tells of sites it lost.
std::int64_t scan_reference(TextReader& motifs, TextReader& sequence, int mismatch_limit, StepTrace* step,
                            SiteStore& sites);

}  // namespace zelmor
