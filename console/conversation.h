#pragma once

#include <string_view>

#include "console/console.h"
#include "console/edition.h"

namespace zelmor {

// Thrown to end the run early (attempts used up, a file that cannot be
// opened). run_program catches it, so the streams unwind and flush what was
// written, and the program still ends with exit code 0.
struct ProgramEnd {};

// The run's talk with the user: the console, the edition whose style every
// exchange takes, and the exchanges the file opening needs without knowing
// how an edition asks (the yes/no question and the pause). The driver
// provides the real one; everything that talks to the user takes this object.
class Conversation {
 public:
  Conversation(Console& console, Edition edition) : console_(&console), edition_(edition) {}
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;
  virtual ~Conversation() = default;

  Console& console() const { return *console_; }
  Edition edition() const { return edition_; }

  // Asks prompt until an intelligible answer: 0 for yes (also Enter), 1 for
  // no. The attempts-th unintelligible answer ends the program.
  virtual int ask_yes_no(std::string_view prompt, int attempts) = 0;
  // Waits for a key (zelmor-step: one byte of standard input) and discards it.
  virtual void pause() = 0;

  [[noreturn]] void end_program() const { throw ProgramEnd{}; }

 private:
  Console* console_;
  Edition edition_;
};

}  // namespace zelmor
