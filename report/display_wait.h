#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/huge_blocks.h"
#include "report/text_buffer.h"
#include "scan/hit_table.h"

namespace zelmor {

// Bytes kept at offsets of the caller's choosing, from any thread, each
// offset put once: the first `memory` bytes in memory, the rest in a
// temporary file, which the system removes whatever happens to the run
// (with no temporary file to be had, memory it is). Bytes in memory are
// copied without holding the others back.
class WaitingBytes {
 public:
  explicit WaitingBytes(std::size_t memory) : memory_(memory) {}
  ~WaitingBytes();
  WaitingBytes(const WaitingBytes&) = delete;
  WaitingBytes& operator=(const WaitingBytes&) = delete;

  void put(std::uint64_t at, const char* bytes, std::size_t size);
  // Makes the memory for bytes [from, end), as far as they are kept in
  // memory, ahead of their put(), without holding back the threads that put
  // bytes: from any thread, but one at a time, so that the pages are made one
  // at a time; a call while another makes room returns at once. Chunks are
  // made in order: a call never goes back to those before its `from`.
  void make_room(std::uint64_t from, std::uint64_t end);
  // Bytes [at, at + size) as they were put; any lost on the way (a full
  // disk) come back as zero bytes, and failed() tells of it.
  void get(std::uint64_t at, char* bytes, std::size_t size);
  // The same bytes, seen where they lie when they lie in memory in one
  // chunk, else got into `spare`, which the view then shows. Once every
  // byte is put: a chunk never moves, and nothing writes to it again.
  std::string_view view(std::uint64_t at, std::size_t size, std::string& spare);
  bool failed() const;
  // Bytes [at, at + size) as get() gives them, handed to use(std::string_view)
  // in order: the memory part as it lies, the file's part read a chunk at a
  // time.
  void read(std::uint64_t at, std::uint64_t size, const std::function<void(std::string_view)>& use);

 private:
  // Chunks in huge pages: the letters of a long sequence fill many of them.
  static constexpr std::size_t kChunkBytes = HugeBlocks::kBlockBytes;

  // Calls use(chunk, offset in it, offset in the caller's bytes, size) for
  // each chunk that bytes [at, at + size) of the memory part fall in,
  // making the chunks that are missing (so `use` runs with the lock free).
  template <typename Use>
  void each_chunk(std::uint64_t at, std::size_t size, Use use);

  mutable std::mutex mutex_;
  std::atomic<std::uint64_t> memory_;  // grows only when there is no file
  std::vector<HugeBlocks> chunks_;
  std::uint64_t held_end_ = 0;  // the end of the bytes put in memory or in the file
  std::mutex maker_;            // held by make_room()
  std::size_t made_ = 0;        // guarded by maker_: chunks [0, made_) are made
  std::FILE* file_ = nullptr;
  bool no_file_ = false;
  bool failed_ = false;
};

// A stretch of display blocks that waits: its shape, and where its sites
// and letters wait to be drawn, or, drawn already, where its text waits.
struct WaitingPiece {
  std::int64_t first_block = 0;
  std::int64_t end_block = 0;
  bool last = false;
  std::int64_t final_position = 0;
  std::int64_t letters_from = 0;  // display letter index
  std::size_t letter_count = 0;
  std::uint64_t sites_from = 0;  // how many sites came before
  std::size_t site_count = 0;
  bool drawn = false;
  std::uint64_t text_from = 0;  // how many bytes of text came before
  std::uint64_t text_size = 0;
};

// The display of a run that writes its position list first: kept compactly
// while the list is written (each site in 8 bytes, each letter in one), and
// drawn afterwards, on every thread, from what was kept; or, for a stretch
// dense in sites, whose text is smaller than its sites, kept as its text,
// drawn already. Nothing is read from the sequence file again.
class DisplayWait {
 public:
  // Up to letter_memory bytes of letters in memory, site_memory bytes of
  // sites and text_memory bytes of text.
  DisplayWait(std::size_t letter_memory, std::size_t site_memory, std::size_t text_memory)
      : letters_(letter_memory), sites_(site_memory), text_(text_memory) {}

  // From any thread: display letters from index `from` on.
  void keep_letters(std::int64_t from, std::string_view letters);
  // Ahead of keeping them: the room for letters [from, end), as make_room().
  void make_room_for_letters(std::int64_t from, std::int64_t end) {
    letters_.make_room(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(end));
  }

  // In the order of the display: a piece of it and its sites.
  void keep_piece(WaitingPiece piece, std::span<const Hit> sites);
  // In the order of the display too: a piece of it drawn already, as text.
  void keep_drawn(WaitingPiece piece, const TextBuffer& text);

  const std::vector<WaitingPiece>& pieces() const { return pieces_; }
  // From any thread, once every piece is kept.
  void sites_of(const WaitingPiece& piece, std::vector<Hit>& sites);
  // The piece's letters, as WaitingBytes::view() gives them.
  std::string_view letters_of(const WaitingPiece& piece, std::string& spare);
  // The texts of drawn pieces first to last, kept one after the other (no
  // piece to be drawn in between), handed to use(std::string_view) in order.
  void texts_of(const WaitingPiece& first, const WaitingPiece& last,
                const std::function<void(std::string_view)>& use) {
    text_.read(first.text_from, last.text_from + last.text_size - first.text_from, use);
  }
  bool failed() const { return letters_.failed() || sites_.failed() || text_.failed(); }

 private:
  WaitingBytes letters_;
  WaitingBytes sites_;
  WaitingBytes text_;
  std::uint64_t sites_kept_ = 0;
  std::uint64_t text_kept_ = 0;
  std::vector<WaitingPiece> pieces_;
};

}  // namespace zelmor
