#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "console/console.h"

namespace zelmor {

// A stream buffer that writes through a console, so that text written with
// an std::ostream (the screen site list) stays in order with the dialogue's
// own output and is followed by the screen model.
class ConsoleStreambuf : public std::streambuf {
 public:
  explicit ConsoleStreambuf(Console& console) : console_(&console) {}

  // How many bytes went through it.
  std::size_t bytes_written() const { return written_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    console_->write(std::string_view(&ch, 1));
    ++written_;
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > 0) {
      console_->write(std::string_view(s, static_cast<std::size_t>(n)));
      written_ += static_cast<std::size_t>(n);
    }
    return n;
  }
  int sync() override {
    console_->flush();
    return 0;
  }

 private:
  Console* console_;
  std::size_t written_ = 0;
};

}  // namespace zelmor
