#include "console/screen_control.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen_model.h"

namespace zelmor {
namespace {

struct PlacementCase {
  int row;
  int column;
  std::string text;
  int model_row;  // where the screen model then has the cursor, counted from 0
};

// What zelmor-ansi writes is what the screen model follows: the terminal
// counts from 1, so a placement on row r leaves the cursor on row r - 1.
TEST(ScreenControlSequences, PlacementsAreWrittenWithTheNumbersAsGivenAndFollowedByTheModel) {
  const PlacementCase cases[] = {
      {1, 0, "\x1b[1;0;H", 0},    {12, 0, "\x1b[12;0;H", 11}, {8, 5, "\x1b[8;5;H", 7},
      {25, 5, "\x1b[25;5;H", 24}, {0, 0, "\x1b[0;0;H", 0},    {40, 1, "\x1b[40;1;H", 24},
  };
  for (const PlacementCase& c : cases) {
    const std::string text = screen_control::place_cursor(c.row, c.column);
    EXPECT_EQ(text, c.text);
    ScreenModel model;
    model.feed("\n\n\n");
    model.feed(text);
    EXPECT_EQ(model.row(), c.model_row) << c.text;
  }
}

TEST(ScreenControlSequences, ErasingAndAskingLeaveTheModelsRowAlone) {
  ScreenModel model;
  model.feed("\n\n\n");
  model.feed(screen_control::kEraseToRowEnd);
  model.feed(screen_control::kPositionQuery);
  EXPECT_EQ(model.row(), 3);
}

}  // namespace
}  // namespace zelmor
