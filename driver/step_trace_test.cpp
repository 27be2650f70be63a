#include "driver/step_trace.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "input/text_reader.h"
#include "scan/scan.h"
#include "tests/support/scripted_console.h"

namespace zelmor {
namespace {

using test_support::ScriptedConsole;

constexpr char kPause[] = "\n\rSTRIKE <ENTER> TO CONTINUE\n\r";

TEST(ConsoleStepTrace, WritesTheEchoAndTheTraceLineWithItsPause) {
  ScriptedConsole console("ab");
  ConsoleStepTrace trace(console);
  trace.echo_line("AP1: TGA\n");
  trace.record_read("AP1", 0, "TGA");
  trace.echo_line("");
  trace.record_read("", 3, "");
  EXPECT_EQ(console.output(),
            std::string("AP1: TGA\n\n\r") + "AP1, 0, TGA\n\r" + kPause + "\n\r" + ", 3, \n\r" + kPause);
  EXPECT_EQ(console.unread(), "");
}

TEST(ConsoleStepTrace, WritesNamesWithPercentSignsAndHighBytesAsTheyAre) {
  ScriptedConsole console;
  ConsoleStepTrace trace(console);
  trace.record_read("%s\xe9%d", 12, "ACGT");
  EXPECT_EQ(console.output(), std::string("%s\xe9%d, 12, ACGT\n\r") + kPause);
}

// A scan of a sequence of exactly 21 letters: its file ends during the first
// shift, so only position 1 belongs to the reading phase and is traced; the
// other 20 positions only echo.
TEST(ConsoleStepTrace, TracesOnlyTheReadingPhaseOfAScan) {
  std::stringbuf motif_buf("A: AC\nB: GT\n");
  std::stringbuf sequence_buf("ACGTACGTACGTACGTACGTA\n");
  TextReader motifs(motif_buf);
  TextReader sequence(sequence_buf);
  ScriptedConsole console("\n\n\nleft");
  ConsoleStepTrace trace(console);
  scan_for_sites(motifs, sequence, 1, &trace);

  const std::string echoes = "A: AC\n\n\rB: GT\n\n\r\n\r";
  // At position 1 pattern GT meets AC: the count stops at limit + 1.
  std::string expected = std::string("A: AC\n\n\r") + "A, 0, AC\n\r" + kPause + "B: GT\n\n\r" +
                         "B, 0, GT\n\r" + kPause + "\n\r" + ", 2, \n\r" + kPause;
  for (int position = 2; position <= 21; ++position) expected += echoes;
  EXPECT_EQ(console.output(), expected);
  EXPECT_EQ(console.unread(), "left");
}

// With N records the trace line and its pause come N + 1 times at every
// position of the reading phase: a sequence of L letters has L - 20 of them.
TEST(ConsoleStepTrace, TracesEveryRecordReadAtEveryReadingPosition) {
  struct Case {
    std::string motifs;
    std::size_t records;
    std::size_t letters;
  };
  for (const Case& c :
       {Case{"A: AC\n", 1, 21}, Case{"A: AC\nB: GT\nC: TT\n", 3, 25}, Case{"A: AC\n\nB: GT\n", 2, 30}}) {
    std::stringbuf motif_buf(c.motifs);
    std::stringbuf sequence_buf(std::string(c.letters, 'C') + "\n");
    TextReader motifs(motif_buf);
    TextReader sequence(sequence_buf);
    ScriptedConsole console;
    ConsoleStepTrace trace(console);
    scan_for_sites(motifs, sequence, 2, &trace);
    const std::string& out = console.output();
    std::size_t pauses = 0;
    for (std::size_t at = out.find(kPause); at != std::string::npos; at = out.find(kPause, at + 1)) ++pauses;
    EXPECT_EQ(pauses, (c.records + 1) * (c.letters - 20)) << c.motifs;
  }
}

}  // namespace
}  // namespace zelmor
