/*
 * Prints the start-up banner and asks the questions that fill a Settings, all through the
 * Conversation's console. show_banner takes its spacing from layout_of and keeps the wording the
 * same for each edition. run_settings_dialogue gets its choices through ask_yes_no and its file
 * names through read_typed_name; the output mode, settled first, decides which later texts and
 * questions appear. The names are only put together here, and no file is opened.
 */
#include "driver/dialogue.h"

#include <array>
#include <string>
#include <string_view>

#include "console/line_end.h"
#include "driver/prompts.h"
#include "fileopen/open_file.h"

namespace zelmor {

namespace {

// The GNU GPL notice, one entry per console line; the programs differ only in
// where they put the empty lines between them.
constexpr std::array<std::string_view, 11> kLicence = {
    "This program is free software; you can redistribute it and/or modify\n\r",
    "it under the terms of the GNU General Public License as published by\n\r",
    "the Free Software Foundation; either version 2 of the License, or\n\r",
    "(at your option) any later version.\n\r",
    "This program is distributed in the hope that it will be useful,\n\r",
    "but WITHOUT ANY WARRANTY; without even the implied warranty of\n\r",
    "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n\r",
    "GNU General Public License for more details.\n\r",
    "You should have received a copy of the GNU General Public License\n\r",
    "along with this program; if not, write to the Free Software\n\r",
    "Foundation, Inc., 51 Franklin Street, Fifth Floor, Boston, MA 02110-1301 USA.\n\r",
};

// Where each program ends a paragraph of the notice: after these line counts.
struct BannerLayout {
  int empty_lines_after_authorship;
  // Ascending, since show_banner waits for one entry at a time and would never get past one that
  // is out of order.
  std::array<int, 3> paragraph_ends;  // 0 marks an unused entry
};

BannerLayout layout_of(Edition edition) {
  switch (edition) {
    case Edition::ansi: return {1, {11, 0, 0}};
    case Edition::plain: return {2, {8, 11, 0}};
    case Edition::step: break;
  }
  return {1, {4, 8, 11}};
}

// Reads a typed file name: at most kTypedNameChars kept, the rest of the line
// discarded, and cut at a zero byte.
std::string read_typed_name(Console& console) {
  // Flushed first so that the question is out before the program waits for the answer.
  console.flush();
  return name_before_zero_byte(console.read_line(kTypedNameChars));
}

}  // namespace

void show_banner(Conversation& talk) {
  Console& console = talk.console();
  const BannerLayout layout = layout_of(talk.edition());
  console.write("ZELMOR\n\r");
  console.write("A program to locate nucleotide sequences which are 1 or 2\n\r");
  console.write("positions degenerate from any user-provided sequence.\n\r");
  console.write("Written by the ZELMOR developers, 2026.\n\r");
  for (int i = 0; i < layout.empty_lines_after_authorship; ++i) console.write(kLineEnd);
  std::size_t next_end = 0;
  for (std::size_t line = 0; line < kLicence.size(); ++line) {
    console.write(kLicence[line]);
    if (static_cast<int>(line) + 1 == layout.paragraph_ends[next_end]) {
      console.write(kLineEnd);
      ++next_end;
    }
  }
  console.write("Contact: the ZELMOR developers, through the project's repository.\n\r");
  console.write("Reports and questions: the ZELMOR project's issue tracker.\n\r");
  console.write(kLineEnd);
}

int run_settings_dialogue(Conversation& talk, Settings& settings) {
  Console& console = talk.console();
  constexpr int kAttempts = 4;
  console.write("There can be 1 or 2 mismatched nucleotides. ");
  // ask_yes_no gives 0 for yes, the default.
  settings.mismatch_limit =
      talk.ask_yes_no("Do you wish 2 {default is yes}?\n\r\n\n", kAttempts) == 0 ? 2 : 1;

  // A no (1) settles on the screen list, and the question about the graphical display is then not
  // asked.
  if (talk.ask_yes_no("Do you wish file output {default is yes}?\n\r\n\r", kAttempts) == 1) {
    settings.output_mode = Settings::kScreenList;
  } else {
    settings.output_mode =
        talk.ask_yes_no("Do you wish only the graphical display {default is yes}?\n\r", kAttempts) == 0
            ? Settings::kGraphicalOnly
            : Settings::kPositionsAndGraphical;
  }

  console.write("The preset file extensions are:\n\r");
  console.write("    collection of motif sequences      -  '.mtf'\n\r");
  console.write("    nucleotide sequence to be examined -  '.seq'\n\r");
  if (settings.output_mode != Settings::kScreenList)
    console.write("    output with potential sites        -  '.deg'\n\r");

  console.write("What is the name of the file of motif sequence data {default is sequence}\n\r");
  settings.motif_file_name = read_typed_name(console);
  // The default must go in before the extension, while an empty answer can still be told: Enter
  // gives sequence.mtf.
  if (settings.motif_file_name.empty()) settings.motif_file_name = "sequence";
  settings.motif_file_name += ".mtf";

  // The sequence name gets its extension only after the output name is
  // settled: that name defaults to, and shows, the sequence name as typed.
  console.write("What is the name of the file containing the nucleotide sequence to be examined?\n\r");
  // No default here: an empty answer is accepted and ends up as just .seq.
  settings.sequence_file_name = read_typed_name(console);
  // With the screen list the name stays empty, whatever the caller's settings held before.
  settings.output_file_name.clear();
  if (settings.output_mode != Settings::kScreenList) {
    console.write("What is the name for the output file [");
    console.write(settings.sequence_file_name);
    console.write("]\n\r");
    settings.output_file_name = read_typed_name(console);
    // After abc, Enter gives abc.deg; after abc.seq it gives abc.seq.deg.
    if (settings.output_file_name.empty()) settings.output_file_name = settings.sequence_file_name;
    settings.output_file_name += ".deg";
  }
  settings.sequence_file_name += ".seq";
  return settings.mismatch_limit;
}

}  // namespace zelmor
