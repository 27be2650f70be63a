#pragma once

#include <string>
#include <string_view>

namespace zelmor::screen_control {

// The terminal control sequences the programs write and read back: zelmor-ansi
// writes them, the screen model follows them, the console asks with them.
// Each starts with Escape and '['; its numbers are separated by ';' and a
// final byte says what it does.
inline constexpr char kEscape = '\x1b';
inline constexpr char kIntroducer = '[';
inline constexpr char kSeparator = ';';
inline constexpr char kPlaceFinal = 'H';       // "\e[row;column;H" or "\e[row;columnH"
inline constexpr char kPlaceFinalOther = 'f';  // the same placement, less often written
inline constexpr char kPositionFinal = 'R';    // the answer to a position query: "\e[row;columnR"

// Erases from the cursor to the end of its row.
inline constexpr std::string_view kEraseToRowEnd = "\x1b[K";
// Asks the terminal where the cursor is.
inline constexpr std::string_view kPositionQuery = "\x1b[6n";

// Moves the cursor: "\e[row;column;H" with the numbers as given (the terminal
// counts rows and columns from 1).
std::string place_cursor(int row, int column);

}  // namespace zelmor::screen_control
