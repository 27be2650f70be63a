#pragma once

#include <memory>

#include "console/console.h"

namespace zelmor {

// How much of a terminal the console has, decided once when it opens:
// terminal: standard input and output are terminals that can be asked
//   where the cursor is (TERM set and not "dumb");
// dumb: standard input is a terminal (keys are read one keypress at a
//   time) but the cursor is never asked for;
// none: standard input is a pipe or a file; a key is one byte of it.
enum class ConsoleTier { terminal, dumb, none };

ConsoleTier decide_tier(bool input_is_terminal, bool output_is_terminal, const char* term);

// The program's real console on a pair of file descriptors.
class TerminalConsole : public Console {
 public:
  virtual ConsoleTier tier() const = 0;
  // True once a write of the output failed (a closed pipe, a full disk);
  // everything written after that is dropped. The console never ends the
  // program for it: what to do is the caller's choice (output_error() says
  // which failure it was).
  virtual bool output_failed() const = 0;
};

// The real console on standard input and output.
std::unique_ptr<TerminalConsole> open_terminal_console();

// The same on other descriptors (tests run it over pipes and
// pseudo-terminals). Only one console drives a terminal at a time: a second
// one opened on a terminal while the first is open gets the tier none.
std::unique_ptr<TerminalConsole> open_console_on(int input_fd, int output_fd);

}  // namespace zelmor
