#pragma once

#include <cstddef>

#include "console/conversation.h"
#include "console/edition.h"
#include "report/lists.h"
#include "scan/site_store.h"

namespace zelmor {

// The exit codes: every end is a success, even one that gave up in the
// dialogue or at a file that cannot be opened, except a run that lost part
// of its result to a write error, or whose memory ran out.
inline constexpr int kSuccessStatus = 0;
inline constexpr int kFailureStatus = 1;

// What a run holds in memory before it turns to temporary files, and how
// its report shares out the work; the bytes are the same whatever they are.
// Tests make them small.
struct RunLimits {
  std::size_t step_sites_in_memory = kSitesHeldInMemory;  // zelmor-step's sites
  SiteStore::OpenSpill open_step_spill = &std::tmpfile;
  ReportOptions report;
};

// One whole run of a program, from the banner to the end; returns the exit code.
int run_program(Edition edition, const RunLimits& limits = {});

// The run on a given console, in the current folder: banner, dialogue,
// opening of the files, scan, report, closing. An early end (attempts used
// up, a file that cannot be opened) leaves by ProgramEnd, after which the
// files are closed and what was written to them is kept. Returns the exit
// code: kFailureStatus when a write error lost part of the output file or
// the screen list (told on the console, or on standard error when the
// console is what failed), or when zelmor-step lost sites it kept aside.
int run_session(Conversation& talk, const RunLimits& limits = {});

}  // namespace zelmor
