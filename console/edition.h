#pragma once

namespace zelmor {

// The three programs share every subsystem; this one value selects the few
// places where they differ (console style, file opening, banner spacing,
// zelmor-step's echo and trace).
enum class Edition { ansi, plain, step };

}  // namespace zelmor
