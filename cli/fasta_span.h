#pragma once

#include <cstddef>

namespace zelmor::cli {

// What clean_fasta_span did with a span of a FASTA record's sequence lines.
struct CleanedSpan {
  std::size_t taken = 0;    // bytes of the span used; at a header, those before its '>'
  std::size_t written = 0;  // letters written
  bool header = false;      // stopped at a '>' that begins a line: the record ends there
  bool line_start = false;  // the span's last byte taken ends a line
};

// How far clean_fasta_span may write past the letters it reports written.
inline constexpr std::size_t kCleanSlack = 32;

// Copies the bytes of [from, end) to out without their white space, up to a
// '>' that begins a line (after a line feed, or at `from` when line_start
// says the byte before ended a line). One pass finds the line ends, the
// blanks and the next header together; sixteen bytes are looked at a time
// where the processor allows. out needs room for end - from + kCleanSlack
// bytes: it may write that far, past the letters it reports.
CleanedSpan clean_fasta_span(const char* from, const char* end, char* out, bool line_start);

}  // namespace zelmor::cli
