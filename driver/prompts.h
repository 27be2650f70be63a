#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/conversation.h"

namespace zelmor {

// The console routines every dialogue goes through. Each program has its own
// console style: zelmor-ansi tidies the screen with cursor control,
// zelmor-plain with blank lines, zelmor-step reads its answers as lines.
class Prompts final : public Conversation {
 public:
  using Conversation::Conversation;

  int ask_yes_no(std::string_view prompt, int attempts) override;
  void pause() override;
};

// Warns about an unintelligible answer and returns attempts - 1; when nothing
// is left it says goodbye, pauses and ends the program instead.
int count_down_attempts(Conversation& talk, int attempts);

// zelmor-ansi's screen control. Rows count from 0 here; the escape sequences
// take the numbers as given, and the terminal counts from 1.
int get_cursor_row(Console& console);
void place_cursor(Console& console, int row, int column);
void clear_screen_row(Console& console, int row);

// zelmor-step's answer: one line of standard input, at most 4 bytes (the read
// stops after a line feed or the 4th byte); empty at the end of the input.
std::string read_step_answer(Console& console);

}  // namespace zelmor
