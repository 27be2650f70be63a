/*
 * Feeds text to a ScreenModel and checks the cursor row it ends on. One test runs a table of
 * cases, each on a new model; the other keeps one model through scrolling, a placement and a line
 * feed.
 */
#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelmor {
namespace {

struct ModelCase {
  const char* what;
  // Fed in order by separate calls, so a case can split a sequence between writes.
  std::vector<std::string> writes;
  // Counted from 0, so a placement on row 5 expects 4.
  int row;
};

TEST(ScreenModel, FollowsLineFeedsAndCursorPlacements) {
  const std::string forty_lines(40, '\n');
  const ModelCase cases[] = {
      {"nothing written", {}, 0},
      {"text alone", {"ZELMOR banner text\r"}, 0},
      {"line feeds", {"a\n\rb\n\rc"}, 2},
      {"carriage returns do not move down", {"\r\r\r"}, 0},
      {"scrolling keeps the bottom row", {forty_lines}, 24},
      {"exactly to the bottom", {std::string(24, '\n')}, 24},
      {"placement with the trailing semicolon", {"\n\n\n", "\x1b[5;1;H"}, 4},
      {"placement without it", {"\x1b[5;1H"}, 4},
      {"placement with f", {"\x1b[9;3f"}, 8},
      {"placement then line feeds", {"\x1b[5;1;H\n\n"}, 6},
      {"placement at the bottom then a line feed", {"\x1b[25;5;H\n"}, 24},
      {"home", {"\n\n\x1b[H"}, 0},
      {"row 0 counts as row 1", {"\n\n\x1b[0;5;H"}, 0},
      {"a row past the screen", {"\x1b[99;1;H"}, 24},
      {"a huge row", {"\x1b[99999999999999999999;1H"}, 24},
      {"erase does not move", {"\n\n\x1b[K"}, 2},
      {"other sequences do not move",
       {"\n\x1b[2J\x1b[1m\x1b"
        "7\x1b"
        "8"},
       1},
      {"split in the middle of a placement", {"\x1b[", "1", "2;", "1;", "H"}, 11},
      {"split after the escape", {"\n\x1b", "[3;1H"}, 2},
      {"line feed inside a placement", {"\x1b[1\n0;1H"}, 9},
      {"line feed after an escape", {"\x1b\n\n"}, 2},
      {"an escape breaks off a sequence", {"\x1b[7\x1b[3;1H"}, 2},
      {"bytes above 127 end a sequence", {"\x1b[7\xc3\xa9H"}, 0},
  };
  for (const ModelCase& c : cases) {
    // A shared model would carry its row and any unfinished sequence into the next case.
    ScreenModel model;
    for (const std::string& w : c.writes) model.feed(w);
    EXPECT_EQ(model.row(), c.row) << c.what;
  }
}

TEST(ScreenModel, CursorPlacementAfterScrollingSetsTheRowAgain) {
  ScreenModel model;
  // The row stops at 24 after 24 of these 30 line feeds; the other six only scroll.
  model.feed(std::string(30, '\n'));
  ASSERT_EQ(model.row(), 24);
  model.feed("\x1b[3;5;H");
  EXPECT_EQ(model.row(), 2);
  model.feed("\n");
  EXPECT_EQ(model.row(), 3);
}

}  // namespace
}  // namespace zelmor
