/*
 * Passes single characters and whole blocks on to Console::write as they arrive, with an explicit
 * length, so a zero byte goes through like any other.
 */
#include "driver/console_stream.h"

#include <string_view>

namespace zelmor {

ConsoleStreamBuf::int_type ConsoleStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  console_->write(std::string_view(&ch, 1));
  return c;
}

std::streamsize ConsoleStreamBuf::xsputn(const char* s, std::streamsize n) {
  if (n > 0) console_->write(std::string_view(s, static_cast<std::size_t>(n)));
  return n;
}

}  // namespace zelmor
