#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "input/huge_blocks.h"

namespace zelmor {

// Text built through a raw pointer: a small append is a few stores, not a
// call. It is kept in chunks, so that growing never copies, and the chunks
// are kept from one piece to the next. The hot loops hold the writing
// position in a Room of their own, in registers, rather than in the buffer,
// which every byte written might alias.
class TextBuffer {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 17;

  struct Room {
    char* at;   // where the next byte goes
    char* end;  // the end of the chunk
    bool holds(std::size_t n) const { return static_cast<std::size_t>(end - at) >= n; }
  };

  // A first chunk of kChunkBytes, the others of chunk_bytes at least: a
  // long text written out in large parts takes large chunks, and those in
  // huge pages where asked (a page fault for each small page of a chunk
  // cost more than clearing a huge page, where a text fills much of it; a
  // short text never needs more than the first chunk).
  explicit TextBuffer(std::size_t chunk_bytes = kChunkBytes, bool huge_pages = false)
      : chunk_bytes_(chunk_bytes), huge_pages_(huge_pages) {
    start_chunk(0, kChunkBytes);
  }

  void clear() { start_chunk(0, 0); }

  // The text, chunk by chunk.
  template <typename Use>
  void for_each_part(Use use) const {
    for (std::size_t i = 0; i < current_; ++i) use(std::string_view(chunks_[i].data, chunks_[i].size));
    const auto size = static_cast<std::size_t>(at_ - chunks_[current_].data);
    if (size > 0) use(std::string_view(chunks_[current_].data, size));
  }

  // The bytes held.
  std::size_t size() const {
    std::size_t size = static_cast<std::size_t>(at_ - chunks_[current_].data);
    for (std::size_t i = 0; i < current_; ++i) size += chunks_[i].size;
    return size;
  }

  Room room() const { return {at_, end_}; }
  // Keeps the bytes written up to `at` and makes room for n more.
  Room more_room(char* at, std::size_t n) {
    at_ = at;
    if (!room().holds(n)) {
      chunks_[current_].size = static_cast<std::size_t>(at_ - chunks_[current_].data);
      start_chunk(current_ + 1, n);
    }
    return room();
  }
  // Keeps the bytes written up to `at`.
  void advance_to(char* at) { at_ = at; }

  void append(std::string_view text) {
    if (!room().holds(text.size())) more_room(at_, text.size());
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }

 private:

  struct Chunk {
    Chunk(std::size_t bytes, bool huge) {
      if (huge) {
        blocks = HugeBlocks(bytes);
        data = blocks.data();
        capacity = blocks.size();
      } else {
        owned.reset(new char[bytes]);
        data = owned.get();
        capacity = bytes;
      }
    }
    HugeBlocks blocks;
    std::unique_ptr<char[]> owned;
    char* data = nullptr;  // of one of the two
    std::size_t capacity = 0;
    std::size_t size = 0;
  };

  // Goes on writing in chunk i, which must hold at least n bytes.
  void start_chunk(std::size_t i, std::size_t n) {
    const bool first = i == 0;
    if (i == chunks_.size()) {
      chunks_.emplace_back(std::max(n, first ? kChunkBytes : chunk_bytes_), huge_pages_ && !first);
    } else if (chunks_[i].capacity < n) {
      chunks_[i] = Chunk(n, huge_pages_ && !first);
    }
    current_ = i;
    at_ = chunks_[i].data;
    end_ = at_ + chunks_[i].capacity;
  }

  std::size_t chunk_bytes_;
  bool huge_pages_;
  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace zelmor
