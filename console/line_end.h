#pragma once

#include <string_view>

namespace zelmor {

// How every line the programs write ends, on the screen and in the output
// file alike: a line feed, then a carriage return.
inline constexpr std::string_view kLineEnd = "\n\r";

}  // namespace zelmor
