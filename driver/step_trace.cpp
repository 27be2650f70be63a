#include "driver/step_trace.h"

#include <string>

namespace zelmor {

void ConsoleStepTrace::echo_line(std::string_view line) {
  std::string text(line);
  text += "\n\r";
  console_->write(text);
}

void ConsoleStepTrace::record_read(std::string_view name, int mismatch_counter,
                                   std::string_view pattern) {
  std::string text(name);
  text += ", ";
  text += std::to_string(mismatch_counter);
  text += ", ";
  text += pattern;
  text += "\n\r";
  console_->write(text);
  pauses_.pause();
}

}  // namespace zelmor
