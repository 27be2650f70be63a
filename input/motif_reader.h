#pragma once

#include <string>
#include <string_view>

#include "input/text_reader.h"

namespace zelmor {

// Receives every motif line piece as read (zelmor-step writes it to the console).
class LineEcho {
 public:
  virtual ~LineEcho() = default;
  virtual void echo_line(std::string_view line) = 0;
};

inline constexpr std::size_t kMotifPieceChars = 39;  // one line read takes at most this many
inline constexpr std::size_t kMaxNameChars = 14;
inline constexpr std::size_t kMaxPatternLetters = 20;

// Reads the next motif record. Returns the pattern length: the number of
// letters stored in pattern, or 0 when the file ended during the read (nothing
// stored) or the record's pattern is empty; 0 ends a pass. On a record read the
// mismatch counter is set to 0; at the end of the file it is left as it was.
int read_motif_record(TextReader& motifs, std::string& name, std::string& pattern, int& mismatch_counter,
                      LineEcho* echo = nullptr);

}  // namespace zelmor
