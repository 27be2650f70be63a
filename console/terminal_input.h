#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "console/console.h"

namespace zelmor {

// What the terminal sends, decoded without any I/O so that tests can hand in
// strings. The real console (console/terminal.cpp) does the reading.

// The first key in bytes. complete is false while the bytes so far could
// still grow into a longer key (an escape sequence or a UTF-8 character cut
// short); the caller then waits briefly for more and, if none comes, asks
// again with more_may_follow false, which always gives a complete key.
// length is how many bytes of the input the key takes (at least 1 when the
// key is complete and bytes is not empty).
struct KeyDecode {
  bool complete = false;
  Key::Kind kind = Key::Kind::none;
  std::size_t length = 0;
};
KeyDecode decode_key(std::string_view bytes, bool more_may_follow);

// A cursor position report "\e[row;colR" found somewhere in bytes: its row
// and column as the terminal counts them (from 1), and where it stands, so
// that the bytes around it can be kept as keys typed ahead.
struct CursorAnswer {
  int row = 0;
  int col = 0;
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the final 'R'
};
// The first well-formed report in bytes; none while there is no complete one.
// Numbers outside 1 to kMaxCursorNumber make a report malformed.
inline constexpr int kMaxCursorNumber = 9999;
std::optional<CursorAnswer> parse_cursor_answer(std::string_view bytes);

}  // namespace zelmor
