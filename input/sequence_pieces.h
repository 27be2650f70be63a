#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "input/char_class.h"
#include "input/letter_runs.h"
#include "input/sequence_window.h"
#include "input/text_reader.h"

namespace zelmor {

// Bytes as a file gave them, in a buffer that is not cleared when it grows:
// reads fill it. Bytes dropped from the front are only skipped, until the
// buffer next grows.
class RawBytes {
 public:
  char* data() { return bytes_.get() + begin_; }
  const char* data() const { return bytes_.get() + begin_; }
  std::size_t size() const { return end_ - begin_; }

  // Room for `more` bytes after the last, left as they are; returns it.
  char* extend(std::size_t more) {
    if (begin_ > 0) {
      std::memmove(bytes_.get(), data(), size());
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ + more > capacity_) {
      const std::size_t capacity = std::max(end_ + more, capacity_ + capacity_ / 2);
      auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
      std::copy_n(bytes_.get(), end_, bytes.get());
      bytes_ = std::move(bytes);
      capacity_ = capacity;
    }
    end_ += more;
    return bytes_.get() + end_ - more;
  }
  void shrink_to(std::size_t size) { end_ = begin_ + std::min(size, this->size()); }
  void drop_front(std::size_t n) { begin_ += std::min(n, size()); }
  void assign(const char* from, std::size_t size) {
    begin_ = end_ = 0;
    std::copy_n(from, size, extend(size));
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t capacity_ = 0;
};

// The sequence file read once, in bulk, and cut into consecutive pieces of
// raw bytes, each holding the window characters from a given index on; the
// reading only counts letters, so that any thread can take a piece's
// letters out of its bytes afterwards (window_chars).
//
// Window index i is the i-th character that entered the window: the first
// fill's characters up to fill_size(), then the letters after them in the
// file. The display's letters differ only where the window took the first
// line as it stands: there the display takes the letters alone
// (head_letters()), and so its letter j is window character j + skipped()
// from there on.
class SequencePieces {
 public:
  explicit SequencePieces(TextReader& sequence) : sequence_(sequence) {
    fill_window(first_fill_, sequence);
    for (int i = 0; i < first_fill_.first_line_places; ++i) {
      const char c = first_fill_.place[static_cast<std::size_t>(i)];
      if (is_letter(static_cast<unsigned char>(c))) head_letters_ += c;
    }
    skipped_ = first_fill_.first_line_places - static_cast<std::int64_t>(head_letters_.size());
    ended_ = first_fill_.ended_in_fill;
    known_ = first_fill_.size;
    carry_first_ = first_fill_.size;
  }

  const SequenceWindow& first_fill() const { return first_fill_; }
  std::int64_t fill_size() const { return first_fill_.size; }
  std::string_view head_letters() const { return head_letters_; }
  std::int64_t skipped() const { return skipped_; }
  bool ended() const { return ended_; }
  // The window characters known so far: all of them once ended.
  std::int64_t known() const { return known_; }

  // Reads on until `end` window characters are known or the file has ended.
  void read_until(std::int64_t end) {
    while (!ended_ && known_ < end) {
      // Never more bytes than letters are missing, so that what is read
      // beyond the need stays small: the next piece starts with a copy of it.
      const auto wanted = static_cast<std::size_t>(end - known_);
      char* const at = carry_.extend(wanted);
      const std::size_t got = sequence_.read(at, wanted);
      const std::size_t letters = count_letters(at, got);
      carry_.shrink_to(carry_.size() - wanted + got);
      carry_letters_ += letters;
      if (carry_.size() > 2 * carry_letters_ + kSmallRead) {
        // Mostly not letters: only the letters are kept, so the bytes held
        // stay in proportion to the letters, whatever the file holds.
        carry_.shrink_to(keep_letters(carry_.data(), carry_.data(), carry_.size()));
      }
      known_ += static_cast<std::int64_t>(letters);
      if (got < wanted) ended_ = true;
    }
  }

  // Hands over, in `piece`, the bytes from where the last piece was cut up
  // to window index `end` (or all that were read, if fewer), and keeps for
  // the next piece (from window index `next`, at least fill_size() and at
  // most `end` and known()) those from the letter at `next` on. The first
  // piece's bytes start after the first fill, the others' at the index the
  // last take() was given.
  void take(RawBytes& piece, std::int64_t next, std::int64_t end) {
    const auto behind = static_cast<std::size_t>(known_ - next);
    if (behind <= kSmallRead && end >= known_) {
      // As it mostly is: the piece takes the bytes as they are, and the next
      // one starts with a copy of the few beyond the cut.
      std::swap(piece, carry_);
      const std::size_t cut = start_of_last_letters(piece.data(), piece.size(), behind);
      carry_.assign(piece.data() + cut, piece.size() - cut);
    } else {
      // Read far ahead (the first look at a file): the piece takes a copy of
      // what it needs, and the rest stays where it is.
      const auto before = static_cast<std::size_t>(next - carry_first_);
      const std::size_t cut = offset_of_letter(carry_.data(), carry_.size(), before);
      const std::size_t last = end >= known_
                                   ? carry_.size()
                                   : cut + offset_of_letter(carry_.data() + cut, carry_.size() - cut,
                                                            static_cast<std::size_t>(end - next));
      piece.assign(carry_.data(), last);
      carry_.drop_front(cut);
    }
    carry_first_ = next;
    carry_letters_ = behind;
  }

  // The window characters, from window index `first`, of a piece that
  // take() handed over: its letters, kept in place in `bytes`, after the
  // first fill's characters for the first piece (those are put in `start`).
  std::string_view window_chars(RawBytes& bytes, std::int64_t first, std::string& start) const {
    const std::size_t letters = keep_letters(bytes.data(), bytes.data(), bytes.size());
    if (first >= fill_size()) return {bytes.data(), letters};
    start.assign(first_fill_.place.data() + first, static_cast<std::size_t>(fill_size() - first));
    start.append(bytes.data(), letters);
    return start;
  }

  // Display letters [from, to) of a piece's window characters `chars`,
  // which start at window index `first`, as far as they are known. A view
  // into `chars`, or into `start` where the first line's letters come in.
  std::string_view display_letters(std::string_view chars, std::int64_t first, std::int64_t from,
                                   std::int64_t to, std::string& start) const {
    const auto head = static_cast<std::int64_t>(head_letters_.size());
    const auto view = [&](std::int64_t a, std::int64_t b) {
      a = std::max<std::int64_t>(a + skipped_ - first, 0);
      b = std::min<std::int64_t>(b + skipped_ - first, static_cast<std::int64_t>(chars.size()));
      return b <= a ? std::string_view()
                    : chars.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    };
    if (from >= head) return view(from, to);
    start.assign(head_letters_, static_cast<std::size_t>(from),
                 static_cast<std::size_t>(std::min(to, head) - from));
    if (to > head) start.append(view(head, to));
    return start;
  }

  // Reads the rest of the file, keeping nothing.
  void drain() {
    while (!ended_) {
      carry_.shrink_to(0);
      carry_letters_ = 0;
      read_until(known_ + static_cast<std::int64_t>(kSmallRead) * 16);
    }
    carry_.shrink_to(0);
    carry_letters_ = 0;
  }

 private:
  static constexpr std::size_t kSmallRead = std::size_t{1} << 12;

  TextReader& sequence_;
  SequenceWindow first_fill_;
  std::string head_letters_;
  std::int64_t skipped_ = 0;
  bool ended_ = false;
  std::int64_t known_ = 0;
  RawBytes carry_;  // the bytes read since the last cut
  std::size_t carry_letters_ = 0;
  std::int64_t carry_first_ = 0;  // the window index of the carry's first letter
};

}  // namespace zelmor
