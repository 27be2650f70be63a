/*
 * Pins the text of the ruler line and of the sequence line through the two stream-writing
 * functions, comparing whole strings so that a stray line end or trailing character fails too. The
 * ruler cases are independent of each other, one call per table row. The sequence cases are runs
 * of calls on one shared reader, because what a call leaves unread decides what the next one
 * writes.
 */
#include "report/ruler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zelmor {
namespace {

// Both are 50 characters wide, the end number's last digit in column 50: "50" starts in column 49
// and "100" in column 48, with fewer dashes before the longer label.
const std::string kBlock0 = "1--------+---------+---------+---------+--------50";
const std::string kBlock1 = "51-------+---------+---------+---------+-------100";

TEST(RulerLine, LabelsAndCutsFollowTheColumnRules) {
  struct Case {
    std::int64_t final_position;
    std::int64_t block;
    std::string line;
  };
  // The cut decides whether an end label appears, not how much of it. P = 98 in block 1 leaves 98
  // - 50 = 48 columns, just where "100" starts, so the line still comes out 50 wide; P = 97 leaves
  // 47 and no label. Likewise P = 50 has 49 columns yet shows all of "50".
  const Case cases[] = {
      // Single-block form: P - 1 columns, the block index plays no part.
      {1, -1, ""},
      {2, -1, "1"},
      {11, -1, "1--------+"},
      {30, 3, "1--------+---------+---------"},
      {49, -1, "1--------+---------+---------+---------+--------"},
      {50, -1, kBlock0},
      // Full blocks.
      {51, 0, kBlock0},
      {121, 1, kBlock1},
      {121, 2, "101------+---------+-"},
      {551, 10, "501------+---------+---------+---------+-------550"},
      {2000, 18, "901------+---------+---------+---------+-------950"},
      {2000, 19, "951------+---------+---------+---------+------1000"},
      {3000, 49, "2451-----+---------+---------+---------+------2500"},
      {3000, 50, "2501-----+---------+---------+---------+------"},
      // Cut at P: columns 2 to 4 give way to a longer start number.
      {52, 1, "51"},
      {53, 1, "51-"},
      {54, 1, "51--"},
      {1004, 20, "1001"},
      {1005, 20, "1001-"},
      {10010, 200, "10001-----+"},
      {1000003, 20000, "1000001"},
      // Cut near the end: a label is written whole once its column is reached.
      {97, 1, "51-------+---------+---------+---------+-------"},
      {98, 1, kBlock1},
      {996, 19, "951------+---------+---------+---------+------"},
      {997, 19, "951------+---------+---------+---------+------1000"},
      {2549, 49, "2451-----+---------+---------+---------+------2500"},
      // A block past the end of the sequence has no column at all.
      {121, 3, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    write_ruler_line(c.final_position, out, c.block);
    EXPECT_EQ(out.str(), c.line) << "P = " << c.final_position << ", block " << c.block;
  }
}

TEST(SequenceLine, TakesLettersOnlyAndReadsOnWhereTheLastLineStopped) {
  struct Call {
    std::int64_t final_position;
    std::string line;
  };
  struct Case {
    const char* what;
    std::string file;
    std::vector<Call> calls;  // made one after the other on the same reader
  };
  // Ten letters more than a full line, so in the first case the second line takes the last 10,
  // crosses the line end and takes 40 of the next copy, leaving 20 for the third.
  const std::string sixty = "ACGTACGTAAccggttCCGGAATTGGCCAAtgcatgcaTTTTTAAAAACCCCCGGGGGac";
  // The explicit length 22 keeps the bytes after the embedded NUL, where a plain literal would
  // stop.
  const Case cases[] = {
      {"50 positions per line from P = 50 on, across the file's lines",
       sixty + "\r\n" + sixty + "\r\n",
       {{121, sixty.substr(0, 50)}, {121, sixty.substr(50) + sixty.substr(0, 40)}, {121, sixty.substr(40)}}},
      {"P positions below 50; the next line starts after the last letter taken",
       "ABCDEFGHIJ",
       {{3, "ABC"}, {3, "DEF"}, {3, "GHI"}, {3, "J"}, {3, ""}}},
      {"exactly 50 letters taken, even when more follow",
       sixty,
       {{50, sixty.substr(0, 50)}, {9, sixty.substr(50, 9)}}},
      {"digits, blanks, punctuation, NUL and bytes above 127 are passed over",
       std::string("  1 ac-g\0t\xc3\xa9G*\tT\n10 a", 22),
       {{49, "acgtGTa"}}},
      {"Ctrl-Z ends the file: nothing after it is read, now or later",
       "ACGT\x1aGGGG",
       {{10, "ACGT"}, {10, ""}}},
      {"no position, nothing read", "ACGT", {{0, ""}, {-5, ""}, {4, "ACGT"}}},
  };
  // The reader lives for the whole case and the output only for one call: a letter read too far
  // would be missing from the next line.
  for (const Case& c : cases) {
    std::stringbuf file(c.file);
    TextReader reader(file);
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      std::ostringstream out;
      write_sequence_line(reader, out, c.calls[i].final_position);
      EXPECT_EQ(out.str(), c.calls[i].line) << c.what << ", call " << i;
    }
  }
}

}  // namespace
}  // namespace zelmor
