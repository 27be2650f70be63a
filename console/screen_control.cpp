/*
 * Builds a cursor placement from unchecked decimal numbers: row 5, column 1 gives "\e[5;1;H",
 * second separator included.
 */
#include "console/screen_control.h"

namespace zelmor::screen_control {

std::string place_cursor(int row, int column) {
  std::string text{kEscape, kIntroducer};
  text += std::to_string(row);
  text += kSeparator;
  text += std::to_string(column);
  text += kSeparator;
  text += kPlaceFinal;
  return text;
}

}  // namespace zelmor::screen_control
