#pragma once

#include <ios>
#include <streambuf>

#include "console/console.h"

namespace zelmor {

// A stream buffer that hands every byte straight to Console::write, so that
// what the reports write to "the screen" stays in order with the dialogue's
// own console text. It keeps nothing back: there is nothing to flush.
class ConsoleStreamBuf : public std::streambuf {
 public:
  explicit ConsoleStreamBuf(Console& console) : console_(&console) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  Console* console_;
};

}  // namespace zelmor
