#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen_model.h"

namespace zelmor {

// One key as the console read it.
struct Key {
  enum class Kind {
    text,      // an ordinary key; bytes holds what it typed (echo them)
    sequence,  // a function or cursor key's escape sequence (echoes nothing)
    none,      // no key could be read: standard input is at its end
  };
  Kind kind = Kind::none;
  std::string bytes;

  // The byte that decides a yes/no answer, or -1 when there is none.
  int first() const {
    return kind == Kind::text && !bytes.empty() ? static_cast<unsigned char>(bytes[0]) : -1;
  }
};

// The program's console: everything the dialogue writes and reads goes
// through here. The real one drives the terminal (console/terminal.h); tests
// hand the dialogue a scripted one.
class Console {
 public:
  virtual ~Console() = default;

  // Direct console output (standard output), in order with everything else.
  void write(std::string_view text) {
    model_.feed(text);
    emit(text);
  }

  // One key, read without echo (the caller echoes). On a terminal one
  // keypress without Enter; off a terminal one byte of standard input.
  virtual Key read_key() = 0;
  // One byte of standard input, or -1 at its end (zelmor-step's reads).
  virtual int read_byte() = 0;
  // One line of standard input without its line end; at most keep bytes are
  // kept and the rest of the line is discarded. At the end of the input it
  // gives what was read so far.
  virtual std::string read_line(std::size_t keep) = 0;
  // The terminal's answer to a cursor position query, as a 0-based row; none
  // when there is no terminal to ask or it did not answer in time.
  virtual std::optional<int> ask_cursor_row() = 0;
  // Makes everything written so far visible.
  virtual void flush() = 0;
  // The errno of the first write of the output that failed, 0 while none
  // did. What is written after it is dropped.
  virtual int output_error() const { return 0; }

  // The cursor row: the terminal's answer, else the screen model's row.
  int cursor_row() {
    const std::optional<int> asked = ask_cursor_row();
    return asked ? *asked : model_.row();
  }

 protected:
  virtual void emit(std::string_view text) = 0;

 private:
  ScreenModel model_;
};

}  // namespace zelmor
