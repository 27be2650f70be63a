#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/char_class.h"
#include "input/letter_runs.h"
#include "input/sequence_window.h"
#include "input/text_reader.h"

namespace zelmor {

// The sequence file read once, in bulk, from its start: the characters that
// entered the window (index 0 standing at position 1), and the display's
// letters. They differ only where the window took the first line as it
// stands: the display takes the letters alone.
class SequenceLoad {
 public:
  static constexpr std::size_t kReadBytes = std::size_t{1} << 20;

  explicit SequenceLoad(TextReader& sequence) : sequence_(sequence) {
    fill_window(first_fill_, sequence);
    chars_.assign(first_fill_.place.data(), static_cast<std::size_t>(first_fill_.size));
    for (int i = 0; i < first_fill_.first_line_places; ++i) {
      const char c = first_fill_.place[static_cast<std::size_t>(i)];
      if (is_letter(static_cast<unsigned char>(c))) head_letters_ += c;
    }
    skipped_ = first_fill_.first_line_places - static_cast<std::int64_t>(head_letters_.size());
    ended_ = first_fill_.ended_in_fill;
  }

  const SequenceWindow& first_fill() const { return first_fill_; }
  bool ended() const { return ended_; }
  // The characters known so far, counted from index 0: all of them once ended.
  std::int64_t loaded() const { return base_ + static_cast<std::int64_t>(chars_.size() - consumed_); }
  // The display letters in all, once ended.
  std::int64_t letters() const { return loaded() - skipped_; }
  // How far the window characters run ahead of the display letters.
  std::int64_t skipped() const { return skipped_; }

  // Reads on until `end` characters are known or the file has ended.
  void load_until(std::int64_t end) {
    if (buffer_.empty() && !ended_) buffer_.resize(kReadBytes);
    while (!ended_ && loaded() < end) {
      const std::size_t got = sequence_.read(buffer_.data(), buffer_.size());
      chars_.append(buffer_.data(), keep_letters(buffer_.data(), buffer_.data(), got));
      if (got < buffer_.size()) ended_ = true;
    }
    if (ended_) std::vector<char>().swap(buffer_);
  }

  // Reads the rest of the file, keeping nothing.
  void drain() {
    while (!ended_) {
      release_before(loaded());
      load_until(loaded() + static_cast<std::int64_t>(kReadBytes));
    }
  }

  // Window characters [from, to), as far as they are known.
  std::string_view chars(std::int64_t from, std::int64_t to) const {
    to = std::min(to, loaded());
    if (to <= from) return {};
    return std::string_view(chars_).substr(consumed_ + static_cast<std::size_t>(from - base_),
                                           static_cast<std::size_t>(to - from));
  }

  // Display letters [from, to) into `out`, as far as they are known.
  void copy_letters(std::int64_t from, std::int64_t to, std::string& out) const {
    out.clear();
    const auto head = static_cast<std::int64_t>(head_letters_.size());
    if (from < head) {
      out.append(head_letters_, static_cast<std::size_t>(from),
                 static_cast<std::size_t>(std::min(to, head) - from));
      from = head;
    }
    if (from < to) out.append(chars(from + skipped_, to + skipped_));
  }

  // Nothing before window index `index` is asked for again.
  void release_before(std::int64_t index) {
    consumed_ += static_cast<std::size_t>(index - base_);
    base_ = index;
    if (consumed_ > kReadBytes && consumed_ > chars_.size() / 2) {
      chars_.erase(0, consumed_);
      consumed_ = 0;
    }
  }

 private:
  TextReader& sequence_;
  SequenceWindow first_fill_;
  std::string head_letters_;
  std::int64_t skipped_ = 0;
  bool ended_ = false;
  std::vector<char> buffer_;
  std::string chars_;  // window characters from index base_, at chars_[consumed_]
  std::size_t consumed_ = 0;
  std::int64_t base_ = 0;
};

}  // namespace zelmor
