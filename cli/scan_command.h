#pragma once

#include <string>
#include <vector>

#include "cli/sequence_source.h"

namespace zelmor::cli {

struct ScanSettings {
  std::string motif_file;                    // empty: none
  std::vector<std::string> pattern_options;  // NAME=PATTERN
  int mismatches = 2;
  bool both_strands = false;
  bool iupac = false;
  bool overhang = false;
  std::string format = "tsv";
  std::string output;  // empty or "-": standard output
  bool display_only = false;
  InputFormat input_format = InputFormat::automatic;
  unsigned threads = 0;  // 0: every CPU the process may use
  bool quiet = false;
  std::vector<std::string> inputs;  // empty: standard input
  std::string command_line;         // as typed, for an output that shows it
};

// The whole scan: motifs, every input in turn, the writer. Throws CliError.
void run_scan(const ScanSettings& settings);

}  // namespace zelmor::cli
