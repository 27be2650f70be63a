#include "driver/driver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_stream.h"
#include "console/line_end.h"
#include "console/terminal.h"
#include "driver/dialogue.h"
#include "driver/prompts.h"
#include "driver/settings.h"
#include "driver/step_trace.h"
#include "fileopen/open_file.h"
#include "input/text_reader.h"
#include "report/lists.h"
#include "report/run_report.h"
#include "report/site_store_report.h"
#include "scan/scan.h"

namespace zelmor {

namespace {

// A write error other than a reader that went away (which is how a pager
// or head ends the reading) means part of the run's result was lost.
bool lost_result(int error) { return error != 0 && error != EPIPE; }

std::string write_failure(std::string_view what, int error) {
  return std::string(kLineEnd) + "There has been a problem in writing " + std::string(what) + "." +
         std::string(kLineEnd) + "The reason given is: " + std::strerror(error) + "." + std::string(kLineEnd);
}

constexpr std::string_view kMemoryFailure = "\n\rThere is not enough memory to complete the run.\n\r";

// For a message the console cannot show: it failed, or there is none.
void write_past_the_console(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

// The screen list is the run's result: one lost to a write error is a
// failure, told where it can still be seen.
int screen_list_status(Console& console, const ConsoleStreambuf& list) {
  console.flush();
  const int error = console.output_error();
  if (list.bytes_written() == 0 || !lost_result(error)) return kSuccessStatus;
  write_past_the_console(STDERR_FILENO, write_failure("the list of sites", error));
  return kFailureStatus;
}

}  // namespace

int run_session(Conversation& talk, const RunLimits& limits) {
  Settings settings;
  show_banner(talk);
  const int mismatch_limit = run_settings_dialogue(talk, settings);

  std::unique_ptr<FileBuf> motif_file = open_run_file(talk, FileRole::motif, settings.motif_file_name);
  std::unique_ptr<FileBuf> sequence_file =
      open_run_file(talk, FileRole::sequence, settings.sequence_file_name);
  std::unique_ptr<FileBuf> output_file;
  if (settings.output_mode != Settings::kScreenList) {
    const FileIdentity inputs[] = {identity_of(*motif_file), identity_of(*sequence_file)};
    output_file = open_run_file(talk, FileRole::output, settings.output_file_name, inputs);
  }

  int status = kSuccessStatus;
  int copy_error = 0;   // of the copy of the sequence that zelmor-step's file report reads
  int sites_error = 0;  // of the temporary file of zelmor-step's sites
  bool report_begun = false;
  {
    // The readers and streams over the files end here, before the files close.
    TextReader motifs(*motif_file);
    TextReader sequence(*sequence_file);
    if (talk.edition() == Edition::step) {
      // zelmor-step traces the reference scan, keeping its sites aside, then
      // reports them over the letters that scan read, kept aside too: the
      // file may change at any trace pause. The screen list needs no letters.
      const bool file_report = settings.output_mode != Settings::kScreenList;
      if (file_report) {
        sequence_file->keep_copy();
      } else {
        sequence_file->read_once();
      }
      ConsoleStepTrace trace(talk.console());
      SiteStore sites(limits.step_sites_in_memory, limits.open_step_spill);
      const std::int64_t final_position = scan_reference(motifs, sequence, mismatch_limit, &trace, sites);
      if (file_report) copy_error = sequence_file->copy_error();
      sites_error = sites.error();
      if (sites.size() > 0 && copy_error == 0 && sites_error == 0) {
        if (!file_report) {
          ConsoleStreambuf screen_buf(talk.console());
          std::ostream screen(&screen_buf);
          list_sites_on_screen(screen, sites, limits.report);
          status = screen_list_status(talk.console(), screen_buf);
        } else {
          report_begun = true;
          sequence.rewind();
          std::ostream out(output_file.get());
          write_file_report(sites, final_position, sequence, out, settings.output_mode, limits.report);
          copy_error = sequence_file->copy_error();
        }
        sites_error = sites.error();
      }
    } else {
      // One pass: the sequence file is read once, never rewound.
      sequence_file->read_once();
      if (settings.output_mode == Settings::kScreenList) {
        ConsoleStreambuf screen_buf(talk.console());
        std::ostream screen(&screen_buf);
        scan_and_report(motifs, sequence, mismatch_limit, settings.output_mode, screen);
        status = screen_list_status(talk.console(), screen_buf);
      } else {
        std::ostream out(output_file.get());
        scan_and_report(motifs, sequence, mismatch_limit, settings.output_mode, out);
      }
    }
  }

  // Closed in the order they were opened.
  motif_file.reset();
  sequence_file.reset();
  if (copy_error != 0) {
    talk.console().write(write_failure("a copy of the sequence file", copy_error));
    status = kFailureStatus;
    // Failed before the report: the output file keeps what it held.
    if (output_file && !report_begun) output_file.reset();
  }
  if (sites_error != 0) {
    talk.console().write(write_failure("the sites found to a temporary file", sites_error));
    status = kFailureStatus;
    if (output_file && !report_begun) output_file.reset();
  }
  if (output_file) {
    const int error = output_file->close();
    output_file.reset();
    if (lost_result(error)) {
      talk.console().write(write_failure("the output file", error));
      status = kFailureStatus;
    }
  }
  return status;
}

int run_program(Edition edition, const RunLimits& limits) {
  std::unique_ptr<Console> console;
  try {
    console = open_terminal_console();
  } catch (const std::bad_alloc&) {
    write_past_the_console(STDOUT_FILENO, kMemoryFailure);
    return kFailureStatus;
  }
  int status = kSuccessStatus;
  try {
    Prompts talk(*console, edition);
    status = run_session(talk, limits);
  } catch (const ProgramEnd&) {
    // The files opened so far were closed, and flushed, on the way out.
  } catch (const std::bad_alloc&) {
    // Unwinding has given back what the run held, so the message has room.
    console->flush();
    console->write(kMemoryFailure);
    status = kFailureStatus;
  }
  console->flush();
  return status;
}

}  // namespace zelmor
