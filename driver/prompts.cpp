/*
 * Puts a question to the user until it gets a yes or a no, returned as 0 or 1, in the console
 * style of the edition. The three asking loops share one shape: write the prompt, read, classify,
 * then tidy and return, or let count_down_attempts warn, pause and hand back the smaller count.
 * They have no exit of their own for a count used up; the exception that ends the run carries
 * control out of them.
 */
#include "driver/prompts.h"

#include <string>

#include "console/line_end.h"
#include "console/screen_control.h"

namespace zelmor {

namespace {

constexpr std::string_view kAfterAnswer = "\n\r\r\n";
constexpr std::string_view kFiftyBlanks = "                                                  ";
constexpr int kRowsClearedAfterNonsense = 6;
constexpr int kRedisplayColumn = 5;

enum class Answer { yes, no, unintelligible };

// Enter is left to the callers, because it arrives as a carriage return from a key and as a line
// feed in a line.
Answer classify(int c) {
  switch (c) {
    case 'Y':
    case 'y': return Answer::yes;
    case 'N':
    case 'n': return Answer::no;
    default: return Answer::unintelligible;
  }
}

// One key, echoed as the console contract asks: what an ordinary key typed is
// shown, a function key's escape sequence and a missing key show nothing.
Answer read_key_answer(Console& console) {
  // The prompt must be on the screen before the read waits for the user.
  console.flush();
  const Key key = console.read_key();
  if (key.kind == Key::Kind::text) console.write(key.bytes);
  const int c = key.first();
  return c == '\r' ? Answer::yes : classify(c);
}

Answer read_line_answer(Console& console) {
  const std::string line = read_step_answer(console);
  if (line.empty()) return Answer::unintelligible;  // nothing left to read
  const int c = static_cast<unsigned char>(line[0]);
  return c == '\n' ? Answer::yes : classify(c);
}

int ask_ansi(Conversation& talk, std::string_view prompt, int attempts) {
  Console& console = talk.console();
  for (;;) {
    // The row is taken before the prompt is written, since the prompt may move the cursor down and
    // the clearing is counted from here.
    const int row = get_cursor_row(console);
    console.write(prompt);
    const Answer answer = read_key_answer(console);
    if (answer != Answer::unintelligible) {
      clear_screen_row(console, row + 1);
      return answer == Answer::yes ? 0 : 1;
    }
    attempts = count_down_attempts(talk, attempts);
    // row counts from 0 and the terminal from 1, so row + 1 is where the question started: from
    // row 7 this clears terminal rows 8 to 13, and the question is repeated on 8.
    for (int i = 1; i <= kRowsClearedAfterNonsense; ++i) clear_screen_row(console, row + i);
    place_cursor(console, row + 1, kRedisplayColumn);
  }
}

int ask_plain(Conversation& talk, std::string_view prompt, int attempts) {
  Console& console = talk.console();
  for (;;) {
    console.write(prompt);
    const Answer answer = read_key_answer(console);
    if (answer != Answer::unintelligible) {
      console.write(kAfterAnswer);
      console.write(kFiftyBlanks);
      console.write(kLineEnd);
      return answer == Answer::yes ? 0 : 1;
    }
    attempts = count_down_attempts(talk, attempts);
    console.write(kFiftyBlanks);
    console.write(kLineEnd);
  }
}

int ask_step(Conversation& talk, std::string_view prompt, int attempts) {
  Console& console = talk.console();
  for (;;) {
    console.write(prompt);
    const Answer answer = read_line_answer(console);
    if (answer != Answer::unintelligible) {
      console.write(kAfterAnswer);
      return answer == Answer::yes ? 0 : 1;
    }
    attempts = count_down_attempts(talk, attempts);
    console.write(kAfterAnswer);
  }
}

}  // namespace

std::string read_step_answer(Console& console) {
  console.flush();
  std::string line;
  // A longer line is split: Nope! gives Nope and leaves the rest for the next read, be it an
  // answer or a pause.
  while (line.size() < 4) {
    const int c = console.read_byte();
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return line;
}

int Prompts::ask_yes_no(std::string_view prompt, int attempts) {
  switch (edition()) {
    case Edition::ansi: return ask_ansi(*this, prompt, attempts);
    case Edition::plain: return ask_plain(*this, prompt, attempts);
    case Edition::step: break;
  }
  return ask_step(*this, prompt, attempts);
}

int count_down_attempts(Conversation& talk, int attempts) {
  Console& console = talk.console();
  --attempts;
  // A count that starts at 0 or below would never reach 0; it ends the run too.
  if (attempts <= 0) {
    console.write("\n\rYou have had multiple attempts to guess an understandable input\n\r");
    console.write("  BYE!!!");
    // Pausing first gives the user time to read the goodbye before the run ends.
    talk.pause();
    talk.end_program();
  }
  console.write("\n\rThe choices indicated are the only ones available\n\r");
  console.write("You have " + std::to_string(attempts) + " opportunities remaining.\n\r");
  talk.pause();
  return attempts;
}

void Prompts::pause() {
  Console& console = this->console();
  if (edition() == Edition::step) {
    console.write("\n\rSTRIKE <ENTER> TO CONTINUE\n\r");
    console.flush();
    // One byte is taken, not a line, so anything more typed before Enter stays for the next
    // question.
    console.read_byte();
  } else {
    console.write("\n\rSTRIKE ANY KEY TO CONTINUE\n\r");
    console.flush();
    console.read_key();
  }
}

int get_cursor_row(Console& console) { return console.cursor_row(); }

void place_cursor(Console& console, int row, int column) {
  console.write(screen_control::place_cursor(row, column));
}

void clear_screen_row(Console& console, int row) {
  place_cursor(console, row, 0);
  console.write(screen_control::kEraseToRowEnd);
}

}  // namespace zelmor
