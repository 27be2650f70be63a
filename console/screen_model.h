#pragma once

#include <string_view>

namespace zelmor {

// The cursor row of a 25-row screen, followed from what the program itself
// writes: a line feed moves down (and stays on the bottom row when the screen
// scrolls), a cursor placement (console/screen_control.h) sets the row.
// Used where no terminal can be asked.
class ScreenModel {
 public:
  static constexpr int kRows = 25;

  void feed(std::string_view text);
  int row() const { return row_; }

 private:
  enum class State { text, escape, csi };
  int row_ = 0;
  State state_ = State::text;
  int params_[3] = {0, 0, 0};
  int param_count_ = 0;
};

}  // namespace zelmor
