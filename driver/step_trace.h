#pragma once

#include <string_view>

#include "console/console.h"
#include "driver/prompts.h"
#include "scan/scan.h"

namespace zelmor {

// zelmor-step's view of the scan on its console: every motif line piece
// echoed as "%s\n\r", and after every record read of the reading phase the
// line "%s, %d, %s\n\r" followed by the pause.
class ConsoleStepTrace : public StepTrace {
 public:
  explicit ConsoleStepTrace(Console& console) : console_(&console), pauses_(console, Edition::step) {}

  void echo_line(std::string_view line) override;
  void record_read(std::string_view name, int mismatch_counter, std::string_view pattern) override;

 private:
  Console* console_;
  Prompts pauses_;
};

}  // namespace zelmor
