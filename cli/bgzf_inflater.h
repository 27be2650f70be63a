#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace zelmor::cli {

// A bgzip stream inflated on several threads: its blocks (gzip members of at
// most 64 KB each, whose header gives the member's length) are cut into runs
// on a thread of its own, and each run is inflated with ISA-L's igzip on a
// worker, straight into the buffer the reader is given, its every block's
// CRC-32 and size checked. A gzip member without the bgzip length field
// ends the cutting: from there the rest is inflated serially, as any gzip
// stream. Memory stays near a few runs per worker.
class BgzfInflater {
 public:
  // Up to size bytes of the compressed stream, 0 only at its end; it throws
  // its failures (std::runtime_error), which reach view() in their turn,
  // after the bytes inflated from what was read before them.
  using ReadMore = std::function<std::size_t(void*, std::size_t)>;

  BgzfInflater(ReadMore read_more, unsigned threads);

  // Up to size bytes of the compressed stream from `offset` on (as pread),
  // 0 only at its end; it throws its failures as ReadMore does. For a file
  // that can be read at any place: the cutting then reads only the blocks'
  // headers and trailers, and each block's bytes are read by the thread
  // that inflates it, instead of all by one thread.
  using ReadAt = std::function<std::size_t(void*, std::size_t, std::uint64_t offset)>;
  BgzfInflater(ReadAt read_at, unsigned threads);
  ~BgzfInflater();
  BgzfInflater(const BgzfInflater&) = delete;
  BgzfInflater& operator=(const BgzfInflater&) = delete;

  // The next inflated bytes, valid until the next call; empty only at the
  // end. Throws std::runtime_error with the text of a corrupt or cut-short
  // stream, or read_more's own exception.
  std::string_view view();

  // The compressed bytes read so far; any thread may ask.
  std::uint64_t compressed_read() const;

 private:
  void start(unsigned threads);
  void stop_threads();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the 28 bytes at `tail` are the empty block that ends a bgzip
// stream; one that ends without it was cut short, and fails with
// kNoBgzfEndBlock once the bytes before are given out.
inline constexpr std::size_t kEndBlockBytes = 28;
bool is_bgzf_end_block(const unsigned char* tail, std::size_t size);
inline constexpr const char* kNoBgzfEndBlock = "truncated bgzip data (no end-of-file block)";

}  // namespace zelmor::cli
