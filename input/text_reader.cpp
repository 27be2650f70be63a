/*
 * Takes text from a streambuf by line, in bulk and from the start again. Both reads share ended_
 * with get(), so an end met by one of them holds for the others until rewind().
 */
#include "input/text_reader.h"

#include <algorithm>
#include <cstring>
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

std::size_t TextReader::read(char* buffer, std::size_t max) {
  std::size_t stored = 0;
  while (stored < max && !ended_) {
    // Asking for no more than is missing: a carriage return taken is one
    // byte fewer stored, and then the rest is asked for.
    const std::size_t wanted = max - stored;
    const auto got =
        static_cast<std::size_t>(source_->sgetn(buffer + stored, static_cast<std::streamsize>(wanted)));
    char* const first = buffer + stored;
    char* end = first + got;
    // Cut at the Ctrl-Z before carriage returns are removed, so that nothing behind it is kept.
    if (char* const ctrl_z = static_cast<char*>(std::memchr(first, kCtrlZ, got))) {
      end = ctrl_z;
      ended_ = true;
    } else if (got < wanted) {
      ended_ = true;
    }
    if (char* const cr = static_cast<char*>(std::memchr(first, '\r', static_cast<std::size_t>(end - first))))
      end = std::remove(cr, end, '\r');
    // For A, C, a carriage return and a line feed with max 3, the first round stores 2 and the
    // second fetches the line feed.
    stored = static_cast<std::size_t>(end - buffer);
  }
  return stored;
}

void TextReader::rewind() {
  source_->pubseekpos(0, std::ios_base::in);
  ended_ = false;
}

}  // namespace zelmor
