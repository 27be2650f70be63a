#pragma once

namespace zelmor {

// Thrown to end the run early (attempts used up, a file that cannot be
// opened). run_program catches it, so the streams unwind and flush what was
// written, and the program still ends with exit code 0.
struct ProgramEnd {};

[[noreturn]] inline void end_program() { throw ProgramEnd{}; }

}  // namespace zelmor
