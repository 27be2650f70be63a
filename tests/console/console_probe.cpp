// Drives the real console from a list of steps on the command line and
// reports each result on its own line, for the terminal test under tmux:
//   key        reads one key:           "N KEY <kind> <bytes in hex>"
//   row        asks the cursor row:     "N ROW <row>" or "N ROW none"
//   line       reads a line (keep 10):  "N LINE <bytes in hex>"
//   byte       reads a byte:            "N BYTE <hex>" or "N BYTE end"
//   goto:R     writes a cursor placement to row R (from 1)
//   typeahead  waits until input is there, then asks the cursor row
// Before a step that waits for the user it writes "N> step" so the test
// knows when to type.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/terminal.h"

namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const char* kind_name(zelmor::Key::Kind kind) {
  switch (kind) {
    case zelmor::Key::Kind::text: return "text";
    case zelmor::Key::Kind::sequence: return "sequence";
    case zelmor::Key::Kind::none: return "none";
  }
  return "?";
}

const char* tier_name(zelmor::ConsoleTier tier) {
  switch (tier) {
    case zelmor::ConsoleTier::terminal: return "terminal";
    case zelmor::ConsoleTier::dumb: return "dumb";
    case zelmor::ConsoleTier::none: return "none";
  }
  return "?";
}

std::string row_text(const std::optional<int>& row) { return row ? std::to_string(*row) : "none"; }

}  // namespace

int main(int argc, char** argv) {
  auto console = zelmor::open_terminal_console();
  console->write("TIER " + std::string(tier_name(console->tier())) + " PID " + std::to_string(getpid()) +
                 "\n");
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    const std::string n = std::to_string(i);
    if (step == "key") {
      console->write(n + "> key\n");
      const zelmor::Key key = console->read_key();
      console->write(n + " KEY " + kind_name(key.kind) + " " + hex(key.bytes) + "\n");
    } else if (step == "row") {
      console->write(n + " ROW " + row_text(console->ask_cursor_row()) + "\n");
    } else if (step == "line") {
      console->write(n + "> line\n");
      console->write(n + " LINE " + hex(console->read_line(10)) + "\n");
    } else if (step == "byte") {
      console->write(n + "> byte\n");
      const int c = console->read_byte();
      console->write(n + " BYTE " + (c < 0 ? std::string("end") : hex(std::string(1, static_cast<char>(c)))) +
                     "\n");
    } else if (step.rfind("goto:", 0) == 0) {
      console->write("\x1b[" + step.substr(5) + ";1;H");
    } else if (step == "typeahead") {
      console->write(n + "> typeahead\n");
      console->flush();
      struct pollfd p = {STDIN_FILENO, POLLIN, 0};
      poll(&p, 1, 20000);
      const std::optional<int> row = console->ask_cursor_row();
      console->write(n + " ROW " + row_text(row) + "\n");
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
  }
  console->write("DONE\n");
  return 0;
}
