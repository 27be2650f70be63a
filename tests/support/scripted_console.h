#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace zelmor::test_support {

// A console fed from a string and writing to a string, behaving as the real
// console does off a terminal: a key is one byte of input, a line ends at its
// line feed. Optional scripted cursor answers stand in for a terminal.
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::string input = {}) : input_(std::move(input)) {}

  const std::string& output() const { return output_; }
  // Input not read yet.
  std::string_view unread() const { return std::string_view(input_).substr(pos_); }
  // Answers returned by ask_cursor_row, in order; once used up, none.
  void script_cursor_rows(std::vector<std::optional<int>> rows) { rows_ = std::move(rows); }

  Key read_key() override {
    const int c = read_byte();
    if (c < 0) return {};
    return {Key::Kind::text, std::string(1, static_cast<char>(c))};
  }
  int read_byte() override {
    if (pos_ >= input_.size()) return -1;
    return static_cast<unsigned char>(input_[pos_++]);
  }
  std::string read_line(std::size_t keep) override {
    std::string line;
    for (int c = read_byte(); c >= 0 && c != '\n'; c = read_byte())
      if (line.size() < keep) line.push_back(static_cast<char>(c));
    return line;
  }
  std::optional<int> ask_cursor_row() override {
    if (next_row_ >= rows_.size()) return std::nullopt;
    return rows_[next_row_++];
  }
  void flush() override {}

 protected:
  void emit(std::string_view text) override { output_.append(text); }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::string output_;
  std::vector<std::optional<int>> rows_;
  std::size_t next_row_ = 0;
};

}  // namespace zelmor::test_support
