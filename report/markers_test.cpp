/*
 * Pins down the marker lines byte by byte: blanks, names, the "\n\r" after each line, and the
 * index handed back to the caller. Hit tables are built from position and name pairs, the drawing
 * goes into a string stream, and the whole text is compared. Most tests go through
 * write_marker_lines, which picks a block's sites and stacks them. The last one hands
 * print_marker_layout a layout made by hand, so that printing is checked apart from stacking.
 */
#include "report/markers.h"
#include "tests/support/hit_tables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zelmor {
namespace {

using test_support::table;

// A name in column c of an otherwise empty line has c - 1 blanks before it, so blanks(49) puts it
// in column 50.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST(MarkerLines, StackAndPlaceTheSitesOfOneBlock) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::string>> sites;
    std::int64_t block;
    // Index of the first hit not yet drawn; `next` equals it when the block draws nothing.
    std::size_t first;
    std::string text;
    std::size_t next;
  };
  // Columns count from the block's start: position 160 in block 3 is 160 - 150 = column 10, hence
  // 9 blanks. A name already past the next column pushes that name right: LONGNAME from column 5
  // fills columns 5 to 12, so the B meant for column 8 lands in 13.
  const Case cases[] = {
      {"no entry left", {{10, "A"}}, 0, 1, "", 1},
      {"a first index past the table", {{10, "A"}}, 0, 4, "", 4},
      {"the next site lies beyond the block end", {{60, "A"}, {70, "B"}}, 0, 0, "", 0},
      {"a site at the block end stands in column 50",
       {{100, "E"}, {101, "F"}},
       1,
       0,
       blanks(49) + "E\n\r",
       1},
      {"block 1 starts counting its columns at position 51", {{51, "C"}}, 1, 0, "C\n\r", 1},
      {"the single block draws every remaining site, columns equal to positions",
       {{3, "A"}, {40, "B"}, {49, "C"}},
       -1,
       1,
       blanks(39) + "B" + blanks(8) + "C\n\r",
       3},
      {"a second site at one position stands on the line above, same column",
       {{7, "X"}, {7, "Y"}},
       0,
       0,
       blanks(6) + "Y\n\r" + blanks(6) + "X\n\r",
       2},
      {"sites at other positions share line 0 even when their names overlap",
       {{5, "LONGNAME"}, {8, "B"}},
       0,
       0,
       blanks(4) + "LONGNAMEB\n\r",
       2},
      {"a name ending just before the next column leaves no blank",
       {{1, "ABCD"}, {5, "E"}, {7, "F"}},
       0,
       0,
       "ABCDE F\n\r",
       3},
      {"stacks at two positions fill the same lines",
       {{10, "A"}, {10, "B"}, {20, "C"}, {20, "D"}, {20, "E"}},
       0,
       0,
       blanks(19) + "E\n\r" + blanks(9) + "B" + blanks(9) + "D\n\r" + blanks(9) + "A" + blanks(9) + "C\n\r",
       5},
      {"seven sites at one position: the sixth and seventh run together on line 5",
       {{160, "S1"}, {160, "S2"}, {160, "S3"}, {160, "S4"}, {160, "S5"}, {160, "S6"}, {160, "S7"}},
       3,
       0,
       blanks(9) + "S6S7\n\r" + blanks(9) + "S5\n\r" + blanks(9) + "S4\n\r" + blanks(9) + "S3\n\r" +
           blanks(9) + "S2\n\r" + blanks(9) + "S1\n\r",
       7},
      {"a later position after a full stack goes back to line 0",
       {{2, "P"}, {2, "Q"}, {2, "R"}, {2, "S"}, {2, "T"}, {2, "U"}, {2, "V"}, {9, "W"}},
       0,
       0,
       " UV\n\r T\n\r S\n\r R\n\r Q\n\r P" + blanks(6) + "W\n\r",
       8},
      {"names are written as stored, bytes above 127 included",
       {{2, "\xe9t\xe9"}},
       0,
       0,
       " \xe9t\xe9\n\r",
       1},
  };
  for (const Case& c : cases) {
    const HitTable hits = table(c.sites);
    std::ostringstream out;
    EXPECT_EQ(write_marker_lines(out, hits, c.block, c.first), c.next) << c.what;
    EXPECT_EQ(out.str(), c.text) << c.what;
  }
}

TEST(MarkerLines, FiftySitesOneToAColumnMakeOneLine) {
  std::vector<std::pair<std::int64_t, std::string>> sites;
  std::string line0;
  for (int column = 1; column <= 50; ++column) {
    // Upper and lower case alternate, so neighbouring names differ and a swapped pair would show.
    const std::string name(1, static_cast<char>((column % 2 ? 'a' : 'A') + column % 26));
    sites.push_back({150 + column, name});
    line0 += name;
  }
  // Block 3 covers positions 151 to 200, so 201 must stay undrawn and the call returns its index,
  // 50.
  sites.push_back({201, "NEXT"});
  const HitTable hits = table(sites);
  std::ostringstream out;
  EXPECT_EQ(write_marker_lines(out, hits, 3, 0), 50u);
  EXPECT_EQ(out.str(), line0 + "\n\r");
}

TEST(MarkerLines, EachBlockStartsWhereThePreviousStopped) {
  const HitTable hits = table({{3, "A"}, {50, "B"}, {51, "C"}, {160, "D"}, {250, "E"}});
  const std::pair<std::string, std::size_t> blocks[] = {
      {"  A" + blanks(46) + "B\n\r", 2}, {"C\n\r", 3}, {"", 3}, {blanks(9) + "D\n\r", 4},
      {blanks(49) + "E\n\r", 5},         {"", 5},
  };
  std::size_t first = 0;
  for (std::int64_t block = 0; block < 6; ++block) {
    std::ostringstream out;
    // The returned index feeds the next call; block 2 has no site and must pass 3 on unchanged for
    // block 3 to find D.
    first = write_marker_lines(out, hits, block, first);
    EXPECT_EQ(out.str(), blocks[block].first) << "block " << block;
    EXPECT_EQ(first, blocks[block].second) << "block " << block;
  }
}

TEST(MarkerLayout, PrintsTheHighestLineFirstAndEachLineInListOrder) {
  const HitTable hits = table({{12, "A"}, {12, "B"}, {30, "C"}, {20, "D"}});
  MarkerLayout layout;
  // Site 3 (column 20) is listed after site 2 (column 30), so D directly follows C: list order
  // decides, not position.
  layout.lines[0] = {0, 2, 3};
  layout.lines[1] = {1};
  std::ostringstream out;
  print_marker_layout(layout, 0, out, hits);
  EXPECT_EQ(out.str(), blanks(11) + "B\n\r" + blanks(11) + "A" + blanks(17) + "CD\n\r");
}

}  // namespace
}  // namespace zelmor
