/*
 * Fills and moves the 21-place window over the letters of a sequence. After fill_window, a step is
 * shift_window and then next_nucleotide, which writes place 20 and without the shift would
 * overwrite the latest character.
 */
#include "input/sequence_window.h"

#include "input/char_class.h"

namespace zelmor {

namespace {

// The next letter of the file, or TextReader::kEnd.
int next_letter(TextReader& sequence) {
  for (;;) {
    const int c = sequence.get();
    if (c == TextReader::kEnd || is_letter(static_cast<unsigned char>(c))) return c;
  }
}

}  // namespace

void fill_window(SequenceWindow& window, TextReader& sequence) {
  window = SequenceWindow{};
  bool met_end = false;
  std::size_t n = sequence.read_line(window.place.data(), kWindowPlaces, met_end);
  // A line of 20 letters has its line feed in place 20; it is dropped too, and a letter is read
  // for that place.
  if (n > 0 && window.place[n - 1] == '\n') {
    window.place[--n] = '\0';
  }
  window.first_line_places = static_cast<int>(n);
  while (!met_end && n < static_cast<std::size_t>(kWindowPlaces)) {
    const int c = next_letter(sequence);
    if (c == TextReader::kEnd) {
      met_end = true;
      break;
    }
    window.place[n++] = static_cast<char>(c);
  }
  window.size = static_cast<int>(n);
  window.ended_in_fill = met_end;
}

std::int64_t shift_window(std::int64_t position, SequenceWindow& window) {
  // The extra place 21 stays zero, so shifting it in clears place 20.
  for (int i = 0; i < kWindowPlaces; ++i) window.place[i] = window.place[i + 1];
  if (window.size > 0) --window.size;
  return position + 1;
}

int next_nucleotide(SequenceWindow& window, TextReader& sequence) {
  const int c = next_letter(sequence);
  if (c == TextReader::kEnd) {
    window.place[kWindowPlaces - 1] = '\0';
    return 1;
  }
  window.place[kWindowPlaces - 1] = static_cast<char>(c);
  window.size = kWindowPlaces;
  return 0;
}

}  // namespace zelmor
