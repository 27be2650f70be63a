#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor::cli {

// One pitfall: where it lies (1-based line) and what it does, with the mend.
struct Finding {
  std::size_t line;
  std::string message;
};

// The pitfalls of a motif file that make an interactive run silently wrong.
std::vector<Finding> check_motif_text(std::string_view text);

// The pitfalls of a sequence file (the interactive programs' .seq format).
std::vector<Finding> check_sequence_text(std::string_view text);

enum class CheckedKind { motif, sequence };

// A .mtf or .seq name decides; otherwise the content does.
CheckedKind checked_kind(std::string_view path, std::string_view text);

// Checks every file, writing "FILE:LINE: message" lines to out and a failure
// to read a file to err. Returns 0 when all are clean, else 1.
int run_check(const std::vector<std::string>& files, std::ostream& out, std::ostream& err);

}  // namespace zelmor::cli
