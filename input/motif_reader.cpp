#include "input/motif_reader.h"

#include <cstring>

#include "input/char_class.h"

namespace zelmor {

namespace {

// Parses one line piece. Returns false when it holds no punctuation character
// (such a piece is passed over).
bool parse_piece(std::string_view text, std::string& name, std::string& pattern) {
  std::size_t i = 0;
  while (i < text.size() && !is_punctuation(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) return false;
  name.assign(text.substr(0, std::min(i, kMaxNameChars)));
  ++i;  // exactly one separator
  while (i < text.size() && is_white_space(static_cast<unsigned char>(text[i]))) ++i;
  pattern.clear();
  while (i < text.size() && is_letter(static_cast<unsigned char>(text[i])) &&
         pattern.size() < kMaxPatternLetters)
    pattern.push_back(text[i++]);
  return true;
}

}  // namespace

int read_motif_record(TextReader& motifs, std::string& name, std::string& pattern, int& mismatch_counter,
                      LineEcho* echo) {
  char piece[kMotifPieceChars];
  for (;;) {
    bool met_end = false;
    const std::size_t n = motifs.read_line(piece, kMotifPieceChars, met_end);
    // A zero byte ends the line's text; the rest of the piece is ignored.
    const std::string_view text(piece, ::strnlen(piece, n));
    if (echo) echo->echo_line(text);
    if (met_end) return 0;
    if (!parse_piece(text, name, pattern)) continue;
    mismatch_counter = 0;
    return static_cast<int>(pattern.size());
  }
}

}  // namespace zelmor
