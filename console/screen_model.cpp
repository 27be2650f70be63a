#include "console/screen_model.h"

#include <algorithm>

#include "console/screen_control.h"

namespace zelmor {

using namespace screen_control;

void ScreenModel::feed(std::string_view text) {
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // A terminal acts on a line feed even in the middle of a sequence, and an
    // Escape always starts a new one.
    if (c == '\n') {
      row_ = std::min(row_ + 1, kRows - 1);
      continue;
    }
    if (c == static_cast<unsigned char>(kEscape)) {
      state_ = State::escape;
      continue;
    }
    switch (state_) {
      case State::text: break;
      case State::escape:
        if (c == kIntroducer) {
          state_ = State::csi;
          params_[0] = params_[1] = params_[2] = 0;
          param_count_ = 0;
        } else {
          state_ = State::text;
        }
        break;
      case State::csi:
        if (c >= '0' && c <= '9') {
          int& p = params_[std::min(param_count_, 2)];
          p = std::min(p * 10 + (c - '0'), 100000);
        } else if (c == kSeparator) {
          ++param_count_;
        } else if (c >= 0x40 && c <= 0x7e) {
          // Rows count from 1 on the terminal; row 0 is taken as row 1.
          if (c == kPlaceFinal || c == kPlaceFinalOther) row_ = std::clamp(params_[0] - 1, 0, kRows - 1);
          state_ = State::text;
        } else if (c > 0x7e) {
          state_ = State::text;
        }
        break;
    }
  }
}

}  // namespace zelmor
