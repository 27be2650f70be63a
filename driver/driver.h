#pragma once

#include "driver/edition.h"

namespace zelmor {

// One whole run of a program, from the banner to the end; returns the exit code (always 0).
int run_program(Edition edition);

}  // namespace zelmor
