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

// A line typed at the terminal, edited as the terminal's own line mode
// would edit it, for a console that reads every byte itself: Enter ends the
// line, Backspace erases a character, the kill character the line, the
// word-erase character a word, and the end-of-file character ends the input
// on an empty line or hands over a line without its end. What the line mode
// would echo is appended to the echo text. The rules are the terminal's
// settings as the user had them; a character that is 0 is disabled.
struct LineRules {
  unsigned char erase = 0x7f;
  unsigned char kill = 0x15;
  unsigned char word_erase = 0x17;
  unsigned char end_of_file = 0x04;
  unsigned char end_of_line = 0;
  unsigned char end_of_line_2 = 0;
  unsigned char literal_next = 0x16;
  bool cr_to_nl = true;         // ICRNL
  bool ignore_cr = false;       // IGNCR
  bool nl_to_cr = false;        // INLCR
  bool extended = true;         // IEXTEN: word erase and literal next
  bool utf8 = false;            // IUTF8: Backspace erases a whole character
  bool echo = true;             // ECHO
  bool echo_erase = true;       // ECHOE
  bool echo_kill = true;        // ECHOK
  bool echo_kill_erase = true;  // ECHOKE
  bool echo_control = true;     // ECHOCTL
  bool echo_newline = false;    // ECHONL
};

// The longest line the terminal's line mode holds; bytes beyond are dropped.
inline constexpr std::size_t kMaxTypedLine = 4095;

class LineEditor {
 public:
  enum class Step {
    more,          // the line goes on
    line,          // a line is ready: take_line()
    end_of_input,  // the end-of-file character on an empty line
  };

  explicit LineEditor(const LineRules& rules) : rules_(rules) {}

  // One byte typed; appends its echo.
  Step take(unsigned char c, std::string& echo);
  // The line ended by the last take(), with its line end when it had one.
  std::string take_line();

 private:
  void append(unsigned char c, std::string& echo);
  // Erases the last character; the erase echo when wanted.
  void erase_one(std::string& echo, bool echoed);

  LineRules rules_;
  std::string line_;
  bool literal_ = false;
};

}  // namespace zelmor
