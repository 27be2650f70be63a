#include "input/text_reader.h"

#include <ios>

namespace zelmor {

std::size_t TextReader::read_line(char* buffer, std::size_t max_chars, bool& met_end) {
  met_end = false;
  std::size_t n = 0;
  while (n < max_chars) {
    const int c = get();
    if (c == kEnd) {
      met_end = true;
      break;
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return n;
}

void TextReader::rewind() {
  source_->pubseekpos(0, std::ios_base::in);
  ended_ = false;
}

}  // namespace zelmor
