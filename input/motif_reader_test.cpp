/*
 * Tests of read_motif_record, run on in-memory files. Most cases go through read_pass, which calls
 * the reader until it returns 0 and gathers the results as Record values to compare with the
 * expected list. An Echo can be handed along to show the raw pieces, including those that yield no
 * record.
 */
#include "input/motif_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zelmor {
namespace {

struct Record {
  int length;
  std::string name;
  std::string pattern;
  bool operator==(const Record&) const = default;
};

// Used by GoogleTest when a comparison fails; the brackets make blanks at the ends visible, as in
// the name "Site 2 ".
std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << r.length << " [" << r.name << "] [" << r.pattern << "]";
}

class Echo : public LineEcho {
 public:
  // Copies the text, since the view points into the reader's local buffer, which is gone once the
  // call returns.
  void echo_line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Reads records until the reader returns 0; the last entry is that 0 read.
std::vector<Record> read_pass(const std::string& file, Echo* echo = nullptr) {
  std::stringbuf buf(file);
  TextReader reader(buf);
  std::vector<Record> out;
  // Bounded, so that a reader that never returned 0 would fail the comparison rather than hang the
  // test.
  for (int guard = 0; guard < 100; ++guard) {
    // Fresh strings each round: at the end of the file the reader stores nothing, and reused ones
    // would still show the record before.
    std::string name, pattern;
    // Any nonzero start would do; it makes the reset to 0 visible.
    int counter = 7;
    const int n = read_motif_record(reader, name, pattern, counter, echo);
    out.push_back({n, name, pattern});
    if (n == 0) break;
    EXPECT_EQ(counter, 0) << "a record read resets the mismatch counter";
  }
  return out;
}

TEST(MotifReader, ParsesTheLineForms) {
  struct Case {
    std::string line;
    Record record;
  };
  const Case cases[] = {
      {"AP1: TGACTCA\n", {7, "AP1", "TGACTCA"}},
      {"Site 2 , NNGGCCnn\n", {8, "Site 2 ", "NNGGCCnn"}},
      {"box-A TATA\n", {1, "box", "A"}},
      {"AP1: TGA CTCA\n", {3, "AP1", "TGA"}},
      {"AP1=TG4CA\n", {2, "AP1", "TG"}},
      {":GATC\n", {4, "", "GATC"}},
      {"AP1:9TGA\n", {0, "AP1", ""}},
      {"tab:\t \tacgt\n", {4, "tab", "acgt"}},
      {"a b\t1:ACG\n", {3, "a b\t1", "ACG"}},
      // The line feed is white space too, so the pattern may not follow on the next line.
      {"AP1:\nTGA\n", {0, "AP1", ""}},
      {"ABCDEFGHIJKLMNOPQR:ACGT\n", {4, "ABCDEFGHIJKLMN", "ACGT"}},
      {"X:ACGTACGTACGTACGTACGTACGT\n", {20, "X", "ACGTACGTACGTACGTACGT"}},
      {"\xe9t\xff:ACGT\n", {4, "\xe9t\xff", "ACGT"}},
      {"AP1:TG\r\n", {2, "AP1", "TG"}},
  };
  for (const Case& c : cases) {
    // Only the first record is compared; a longer pass also holds the read that met the end of the
    // file.
    const auto records = read_pass(c.line);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), c.record) << c.line;
  }
}

TEST(MotifReader, PassEndsAtTheFileEndOrAnEmptyPattern) {
  // Both kinds of 0 end a pass, but the name tells them apart: empty at the file's end, "B" below
  // for a record whose pattern is empty.
  EXPECT_EQ(read_pass("AP1: TGACTCA\nSP1, GGGCGG\n"),
            (std::vector<Record>{{7, "AP1", "TGACTCA"}, {6, "SP1", "GGGCGG"}, {0, "", ""}}));
  // The last record without its line feed is not read.
  EXPECT_EQ(read_pass("AP1: TGACTCA\nSP1, GGGCGG"),
            (std::vector<Record>{{7, "AP1", "TGACTCA"}, {0, "", ""}}));
  // A record with an empty pattern hides all that follow.
  EXPECT_EQ(read_pass("A: AC\nB:   \nC: GG\n"), (std::vector<Record>{{2, "A", "AC"}, {0, "B", ""}}));
  // Ctrl-Z ends the file.
  EXPECT_EQ(read_pass("A: AC\n\x1a"
                      "B: GG\n"),
            (std::vector<Record>{{2, "A", "AC"}, {0, "", ""}}));
  EXPECT_EQ(read_pass(""), (std::vector<Record>{{0, "", ""}}));
}

TEST(MotifReader, PiecesWithoutPunctuationArePassedOverWithinOneCall) {
  Echo echo;
  const auto records = read_pass("\nno separator here\nA: AC\n", &echo);
  EXPECT_EQ(records, (std::vector<Record>{{2, "A", "AC"}, {0, "", ""}}));
  // Four pieces for two calls: the first call passes over two before "A: AC", and the empty last
  // one is the read that met the end, echoed before the reader returns 0.
  EXPECT_EQ(echo.lines, (std::vector<std::string>{"\n", "no separator here\n", "A: AC\n", ""}));
}

TEST(MotifReader, LongLinesAreTakenIn39CharacterPieces) {
  // 39 characters, then the rest of the line as a piece of its own.
  const std::string first = "LONGNAME: ACGTACGT ignored text here..";  // 38 characters
  ASSERT_EQ(first.size(), 38u);
  Echo echo;
  // The "x" fills the first piece, so the second starts at "B" and parses as a record.
  const auto records = read_pass(first + "xB: TTTT\nC: GG\n", &echo);
  EXPECT_EQ(records, (std::vector<Record>{
                         {8, "LONGNAME", "ACGTACGT"}, {4, "B", "TTTT"}, {2, "C", "GG"}, {0, "", ""}}));
  EXPECT_EQ(echo.lines.front(), first + "x");
  EXPECT_EQ(echo.lines[1], "B: TTTT\n");
}

TEST(MotifReader, A39CharacterLastLineWithoutLineFeedIsRead) {
  // 2 + 37 = 39 characters fill the piece before the end is met, so the record counts; its 37
  // letters are cut to 20.
  const std::string line = "N:" + std::string(37, 'A');
  const auto records = read_pass(line);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].length, 20);
  EXPECT_EQ(records[1].length, 0);
}

TEST(MotifReader, ZeroByteEndsTheLineText) {
  Echo echo;
  // The explicit lengths keep the text after each zero byte, where a plain literal would stop. The
  // colon behind the first zero is not seen, so "AB" has no separator and is passed over.
  const std::string file = std::string("AB\0:CC\n", 7) + std::string("D:G\0T\n", 6) + "E: AA\n";
  const auto records = read_pass(file, &echo);
  EXPECT_EQ(records, (std::vector<Record>{{1, "D", "G"}, {2, "E", "AA"}, {0, "", ""}}));
  EXPECT_EQ(echo.lines[0], "AB");
  EXPECT_EQ(echo.lines[1], "D:G");
}

TEST(MotifReader, EndOfFileLeavesTheCounterAlone) {
  std::stringbuf buf("");
  TextReader reader(buf);
  std::string name, pattern;
  int counter = 3;
  EXPECT_EQ(read_motif_record(reader, name, pattern, counter), 0);
  EXPECT_EQ(counter, 3);
}

}  // namespace
}  // namespace zelmor
