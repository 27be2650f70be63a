#pragma once

#include <memory>

#include "console/console.h"

namespace zelmor {

// The program's real console on standard input and output. It decides once
// whether it talks to a terminal, a dumb terminal or no terminal at all.
std::unique_ptr<Console> open_terminal_console();

}  // namespace zelmor
