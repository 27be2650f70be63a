#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "input/motif_reader.h"

namespace zelmor {

// The starts at which scan_letters compares patterns of `shortest` letters
// or more with `length` letters: [first, end). With overhangs a pattern hangs
// off the left end by up to `limit` places (as at the interactive scan's
// position 1) and keeps its first letter inside at the right end (as at its
// last positions); without, a pattern of n letters lies wholly inside, which
// leaves it the starts below length - n + 1.
struct StartRange {
  std::int64_t first = 0;
  std::int64_t end = 0;
};

inline StartRange site_starts(std::int64_t length, std::size_t shortest, int limit, bool overhangs) {
  if (length == 0) return {};
  if (overhangs) return {-std::max(limit, 0), length};
  return {0, std::max<std::int64_t>(0, length - static_cast<std::int64_t>(shortest) + 1)};
}

// Checks that every pattern has 1 to kMaxPatternLetters letters; returns the
// shortest and longest length.
inline std::pair<std::size_t, std::size_t> checked_pattern_lengths(std::span<const std::string> patterns) {
  std::size_t shortest = kMaxPatternLetters;
  std::size_t longest = 0;
  for (const std::string& pattern : patterns) {
    if (pattern.empty() || pattern.size() > kMaxPatternLetters)
      throw std::invalid_argument("a pattern has 1 to 20 letters");
    shortest = std::min(shortest, pattern.size());
    longest = std::max(longest, pattern.size());
  }
  return {shortest, longest};
}

}  // namespace zelmor
