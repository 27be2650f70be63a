#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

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

  // Chunks of chunk_bytes at least: a text written out in large parts
  // takes large chunks.
  explicit TextBuffer(std::size_t chunk_bytes = kChunkBytes) : chunk_bytes_(chunk_bytes) {
    start_chunk(0, chunk_bytes_);
  }

  void clear() { start_chunk(0, 0); }

  // The text, chunk by chunk.
  template <typename Use>
  void for_each_part(Use use) const {
    for (std::size_t i = 0; i < current_; ++i) use(std::string_view(chunks_[i].data.get(), chunks_[i].size));
    const auto size = static_cast<std::size_t>(at_ - chunks_[current_].data.get());
    if (size > 0) use(std::string_view(chunks_[current_].data.get(), size));
  }

  // The bytes held.
  std::size_t size() const {
    std::size_t size = static_cast<std::size_t>(at_ - chunks_[current_].data.get());
    for (std::size_t i = 0; i < current_; ++i) size += chunks_[i].size;
    return size;
  }

  Room room() const { return {at_, end_}; }
  // Keeps the bytes written up to `at` and makes room for n more.
  Room more_room(char* at, std::size_t n) {
    at_ = at;
    if (!room().holds(n)) {
      chunks_[current_].size = static_cast<std::size_t>(at_ - chunks_[current_].data.get());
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
    explicit Chunk(std::size_t bytes) : data(new char[bytes]), capacity(bytes) {}
    std::unique_ptr<char[]> data;
    std::size_t capacity;
    std::size_t size = 0;
  };

  // Goes on writing in chunk i, which must hold at least n bytes.
  void start_chunk(std::size_t i, std::size_t n) {
    if (i == chunks_.size()) {
      chunks_.emplace_back(std::max(n, chunk_bytes_));
    } else if (chunks_[i].capacity < n) {
      chunks_[i] = Chunk(n);
    }
    current_ = i;
    at_ = chunks_[i].data.get();
    end_ = at_ + chunks_[i].capacity;
  }

  std::size_t chunk_bytes_;
  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace zelmor
