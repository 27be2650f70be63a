// The report written through the files the programs open: what reaches the
// disk is the report's bytes exactly, "\n\r" as 0A 0D, nothing translated.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "fileopen/file_buf.h"
#include "input/text_reader.h"
#include "report/lists.h"
#include "tests/support/hit_tables.h"
#include "tests/support/temp_folder.h"

namespace zelmor {
namespace {

using ReportWriter = void (*)(const HitTable&, std::int64_t, TextReader&, std::ostream&, int);

// Gives write_file_report the exact ReportWriter signature, so it can stand in the table beside
// write_file_report_reference.
void write_fast(const HitTable& hits, std::int64_t final_position, TextReader& sequence, std::ostream& out,
                int mode) {
  write_file_report(hits, final_position, sequence, out, mode);
}

struct LineEndCase {
  const char* what;
  ReportWriter writer;
  int mode;
  std::string bytes;
};

TEST(ReportFile, LineEndsReachTheDiskAsLineFeedThenCarriageReturn) {
  // The literals are split after each \x0d because a hex escape runs on through hex digits:
  // joined, the 1 or the A that follows would become part of it.
  const std::string display =
      " AB\x0a\x0d"
      "1---\x0a\x0d"
      "ACGT";
  // Both writers must give the same bytes; mode 2 puts the line "2, " before the display that mode
  // 0 gives alone.
  const LineEndCase cases[] = {
      {"fast, graphical only", write_fast, 0, display},
      {"fast, with the position list", write_fast, 2, "2, \x0a\x0d" + display},
      {"reference, graphical only", write_file_report_reference, 0, display},
      {"reference, with the position list", write_file_report_reference, 2, "2, \x0a\x0d" + display},
  };
  for (const LineEndCase& c : cases) {
    test_support::TempFolder folder;
    folder.put("in.seq", "ACGT\n");
    {
      // Locals are destroyed in reverse order, stream before out and sequence before in, and both
      // files are closed before the report is read back.
      int error_number = 0;
      std::unique_ptr<FileBuf> in = open_file(folder / "in.seq", "r", error_number);
      std::unique_ptr<FileBuf> out = open_file(folder / "out.deg", "w", error_number);
      ASSERT_TRUE(in && out) << error_number;
      TextReader sequence(*in);
      std::ostream stream(out.get());
      c.writer(test_support::table({{2, "AB"}}), 5, sequence, stream, c.mode);
    }
    std::ifstream back(folder / "out.deg", std::ios::binary);
    // Stream buffer iterators skip no whitespace, so the line ends stay in the comparison.
    const std::string bytes((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, c.bytes) << c.what;
  }
}

}  // namespace
}  // namespace zelmor
