#pragma once

#include <array>
#include <cstdint>

#include "input/text_reader.h"

namespace zelmor {

inline constexpr int kWindowPlaces = 21;

// The 21 characters under examination. Place 0 is the character at the
// window's position, place 20 the most recently read one. `size` counts the
// places, from 0, that hold sequence characters: the end of the sequence is
// known by count, since the first characters may be any byte, a zero included.
// Places from `size` on hold zero bytes.
struct SequenceWindow {
  std::array<char, kWindowPlaces + 1> place{};
  int size = 0;
  // The sequence file ended while the window was being filled: every pass
  // then belongs to the draining phase.
  bool ended_in_fill = false;
  // Places 0 to first_line_places - 1 took the first line as it stands (any
  // byte); the places after them took letters only.
  int first_line_places = 0;

  bool empty() const { return size == 0; }
};

// The first fill: the first 21 characters of the first line as they stand.
// When that line is shorter, its line feed is dropped and the remaining
// places take the letters that follow, as next_nucleotide reads them.
void fill_window(SequenceWindow& window, TextReader& sequence);

// Moves the window one place to the left; returns position + 1.
std::int64_t shift_window(std::int64_t position, SequenceWindow& window);

// Reads on to the next letter and puts it into place 20: returns 0. At the end
// of the file the terminator goes there instead: returns 1.
int next_nucleotide(SequenceWindow& window, TextReader& sequence);

}  // namespace zelmor
