#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "driver/edition.h"

namespace zelmor {

// The console routines every dialogue goes through. Each program has its own
// console style: zelmor-ansi tidies the screen with cursor control,
// zelmor-plain with blank lines, zelmor-step reads its answers as lines.

// Asks prompt until an intelligible answer: 0 for yes (also Enter), 1 for no.
// The attempts-th unintelligible answer ends the program.
int ask_yes_no(Console& console, Edition edition, std::string_view prompt, int attempts);

// Warns about an unintelligible answer and returns attempts - 1; when nothing
// is left it says goodbye, pauses and ends the program instead.
int count_down_attempts(Console& console, Edition edition, int attempts);

// Waits for a key (zelmor-step: one byte of standard input) and discards it.
void pause_for_user(Console& console, Edition edition);

// zelmor-ansi's screen control. Rows count from 0 here; the escape sequences
// take the numbers as given, and the terminal counts from 1.
int get_cursor_row(Console& console);
void place_cursor(Console& console, int row, int column);
void clear_screen_row(Console& console, int row);

// zelmor-step's answer: one line of standard input, at most 4 bytes (the read
// stops after a line feed or the 4th byte); empty at the end of the input.
std::string read_step_answer(Console& console);

}  // namespace zelmor
