#pragma once

#include "console/conversation.h"
#include "console/edition.h"

namespace zelmor {

// One whole run of a program, from the banner to the end; returns the exit code (always 0).
int run_program(Edition edition);

// The run on a given console, in the current folder: banner, dialogue,
// opening of the files, scan, report, closing. An early end (attempts used
// up, a file that cannot be opened) leaves by ProgramEnd, after which the
// files are closed and what was written to them is kept.
void run_session(Conversation& talk);

}  // namespace zelmor
