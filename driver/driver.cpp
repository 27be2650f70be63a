#include "driver/driver.h"

#include <memory>
#include <ostream>

#include "console/terminal.h"
#include "console/console_stream.h"
#include "driver/dialogue.h"
#include "driver/prompts.h"
#include "driver/settings.h"
#include "driver/step_trace.h"
#include "fileopen/open_file.h"
#include "input/text_reader.h"
#include "report/lists.h"
#include "scan/scan.h"

namespace zelmor {

void run_session(Conversation& talk) {
  Settings settings;
  show_banner(talk);
  const int mismatch_limit = run_settings_dialogue(talk, settings);

  std::unique_ptr<FileBuf> motif_file =
      open_run_file(talk, FileRole::motif, settings.motif_file_name);
  std::unique_ptr<FileBuf> sequence_file =
      open_run_file(talk, FileRole::sequence, settings.sequence_file_name);
  std::unique_ptr<FileBuf> output_file;
  if (settings.output_mode != Settings::kScreenList)
    output_file = open_run_file(talk, FileRole::output, settings.output_file_name);

  {
    // The readers and streams over the files end here, before the files close.
    TextReader motifs(*motif_file);
    TextReader sequence(*sequence_file);
    ConsoleStepTrace trace(talk.console());
    const ScanResult result = scan_for_sites(motifs, sequence, mismatch_limit,
                                             talk.edition() == Edition::step ? &trace : nullptr);

    if (result.hit_count() > 0) {
      if (settings.output_mode == Settings::kScreenList) {
        ConsoleStreambuf screen_buf(talk.console());
        std::ostream screen(&screen_buf);
        list_sites_on_screen(screen, result.table);
      } else {
        sequence.rewind();
        std::ostream out(output_file.get());
        write_file_report(result.table, result.final_position, sequence, out, settings.output_mode);
      }
    }
  }

  // Closed in the order they were opened.
  motif_file.reset();
  sequence_file.reset();
  output_file.reset();
}

int run_program(Edition edition) {
  std::unique_ptr<Console> console = open_terminal_console();
  try {
    Prompts talk(*console, edition);
    run_session(talk);
  } catch (const ProgramEnd&) {
    // The files opened so far were closed, and flushed, on the way out.
  }
  console->flush();
  return 0;
}

}  // namespace zelmor
