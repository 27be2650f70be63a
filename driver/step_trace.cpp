/*
 * Turns scan trace events into console text, building each line whole before a single write.
 */
#include "driver/step_trace.h"

#include <string>

#include "console/line_end.h"

namespace zelmor {

void ConsoleStepTrace::echo_line(std::string_view line) {
  std::string text(line);
  // The line's own newline stays: "AP1: TGA\n" goes out as "AP1: TGA\n\n\r".
  text += kLineEnd;
  console_->write(text);
}

void ConsoleStepTrace::record_read(std::string_view name, int mismatch_counter, std::string_view pattern) {
  std::string text(name);
  text += ", ";
  text += std::to_string(mismatch_counter);
  text += ", ";
  text += pattern;
  text += kLineEnd;
  console_->write(text);
  // Pauses on the same console, so the line must be written first.
  pauses_.pause();
}

}  // namespace zelmor
