#pragma once

#include <string>

namespace zelmor {

// What the settings dialogue decided; fixed for the rest of the run.
struct Settings {
  // How the sites are reported.
  enum OutputMode : int {
    kGraphicalOnly = 0,          // output file with the graphical display only
    kScreenList = 1,             // no output file; the sites are listed on the screen
    kPositionsAndGraphical = 2,  // output file with the position list and the display
  };

  int mismatch_limit = 2;  // 1 or 2
  int output_mode = kGraphicalOnly;
  // Each holds a typed name of at most 10 characters and its extension.
  std::string motif_file_name;
  std::string sequence_file_name;
  std::string output_file_name;  // stays empty in output mode 1
};

}  // namespace zelmor
