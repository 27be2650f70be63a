#pragma once

#include <charconv>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace zelmor {

// The report tests none of its writes: a full disk or a broken pipe leaves
// the stream's error state set for whoever cares, and the report goes on.
// A stream that was told to throw on errors must not end the run either.
inline void write_text(std::ostream& out, std::string_view text) {
  try {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  } catch (...) {
    // Ignored on purpose; the stream's state still tells of the failure.
  }
}

// Appends n in decimal, as "%d" would.
inline void append_number(std::string& line, std::int64_t n) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  line.append(digits, result.ptr);
}

}  // namespace zelmor
