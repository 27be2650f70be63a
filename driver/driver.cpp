#include "driver/driver.h"

#include <memory>
#include <ostream>

#include "console/terminal.h"
#include "console/console_stream.h"
#include "driver/dialogue.h"
#include "driver/end.h"
#include "driver/settings.h"
#include "driver/step_trace.h"
#include "fileopen/open_file.h"
#include "input/text_reader.h"
#include "report/lists.h"
#include "scan/scan.h"

namespace zelmor {

void run_session(Console& console, Edition edition) {
  Settings settings;
  show_banner(console, edition);
  const int mismatch_limit = run_settings_dialogue(console, edition, settings);

  std::unique_ptr<FileBuf> motif_file =
      open_run_file(console, edition, FileRole::motif, settings.motif_file_name);
  std::unique_ptr<FileBuf> sequence_file =
      open_run_file(console, edition, FileRole::sequence, settings.sequence_file_name);
  std::unique_ptr<FileBuf> output_file;
  if (settings.output_mode != Settings::kScreenList)
    output_file = open_run_file(console, edition, FileRole::output, settings.output_file_name);

  TextReader motifs(*motif_file);
  TextReader sequence(*sequence_file);
  ConsoleStepTrace trace(console);
  const ScanResult result = scan_for_sites(motifs, sequence, mismatch_limit,
                                           edition == Edition::step ? &trace : nullptr);

  if (result.hit_count() > 0) {
    if (settings.output_mode == Settings::kScreenList) {
      ConsoleStreambuf screen_buf(console);
      std::ostream screen(&screen_buf);
      list_sites_on_screen(screen, result.table);
    } else {
      sequence.rewind();
      std::ostream out(output_file.get());
      write_file_report(result.table, result.final_position, sequence, out, settings.output_mode);
    }
  }

  motif_file.reset();
  sequence_file.reset();
  output_file.reset();
}

int run_program(Edition edition) {
  std::unique_ptr<Console> console = open_terminal_console();
  try {
    run_session(*console, edition);
  } catch (const ProgramEnd&) {
    // The files opened so far were closed, and flushed, on the way out.
  }
  console->flush();
  return 0;
}

}  // namespace zelmor
