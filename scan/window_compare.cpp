/*
 * Compares a pattern with a sequence window place by place through bit codes, where two letters
 * agree if their codes share a bit, and stops counting once the limit is passed.
 */
#include "scan/window_compare.h"

#include <cstdint>

#include "input/char_class.h"

namespace zelmor {

namespace {

bool place_matches(char pattern_letter, const SequenceWindow& window, int place) {
  // A place at or past the window's size gets code 0, which shares no bit with any pattern letter,
  // so it counts as a mismatch.
  const std::uint8_t w =
      place < window.size ? window_code(static_cast<unsigned char>(window.place[place])) : 0;
  return (pattern_code(static_cast<unsigned char>(pattern_letter)) & w) != 0;
}

}  // namespace

int count_mismatches(int n, std::string_view pattern, const SequenceWindow& window, int limit) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (!place_matches(pattern[static_cast<std::size_t>(i)], window, i) && ++count > limit) break;
  }
  return count;
}

int count_overhang_mismatches(int n, std::string_view pattern, const SequenceWindow& window, int limit,
                              int overhang) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    // The bound comes first so that the pattern is not read past n: with n = 5 and overhang = 2,
    // places 3 and 4 fail here.
    const bool match =
        i + overhang < n && place_matches(pattern[static_cast<std::size_t>(i + overhang)], window, i);
    if (!match && ++count > limit) break;
  }
  return count;
}

}  // namespace zelmor
