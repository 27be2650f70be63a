#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace zelmor {

// The text of every failure of the compressed data itself.
inline constexpr const char* kCorruptGzip = "corrupt or truncated compressed data";

// A gzip stream (one member or several, back to back, nothing after them)
// inflated on several threads. The compressed bytes are cut into chunks;
// every chunk after the first is decoded on a worker from the first place
// after its start where a deflate block can begin, with the bytes its
// back-references take from before that place left as markers, and it is
// used only if the decoding of the chunk before it ends a block exactly
// there; otherwise the decoding before it goes on through it. The output is
// byte for byte the serial decoding's, every member's CRC-32 and size are
// checked, and memory stays near threads x chunk size (a single block longer
// than a chunk is held whole).
class ParallelGzipInflater {
 public:
  // Up to size bytes of the compressed stream, 0 only at its end; it throws
  // its failures, which reach read() in their turn.
  using ReadMore = std::function<std::size_t(void*, std::size_t)>;

  // Half a megabyte measured best in zelmor scan: shorter chunks spend more
  // of their time finding a block start, longer ones hold more memory.
  static constexpr std::size_t kDefaultChunkBytes = std::size_t{1} << 19;

  // Whose cores the workers that decode the chunks ahead take: any, or only
  // those the rest of the process leaves idle (the lowest scheduling
  // priority, where the system allows a thread its own), for a reader whose
  // consumer has work of its own on every core.
  enum class Workers { ordinary, background };

  // `threads` workers decode the chunks ahead; a chunk or a resolving that
  // no worker has begun by its turn is done by the thread that needs it
  // (with no workers at all, every chunk is decoded in order).

  ParallelGzipInflater(ReadMore read_more, unsigned threads, std::size_t chunk_bytes = kDefaultChunkBytes,
                       Workers workers = Workers::ordinary);
  ~ParallelGzipInflater();
  ParallelGzipInflater(const ParallelGzipInflater&) = delete;
  ParallelGzipInflater& operator=(const ParallelGzipInflater&) = delete;

  // Up to size bytes of the inflated stream, 0 only at its end. Throws
  // std::runtime_error with kCorruptGzip for corrupt or cut-short data (a
  // wrong checksum or size included), or read_more's own exception.
  std::size_t read(void* buffer, std::size_t size);
  // The same without a copy: up to most of the next bytes where they lie,
  // valid until the next call of read or view; empty only at the end.
  std::span<const std::uint8_t> view(std::size_t most);

  // Calls done once every chunk is decoded and the workers have no more to
  // decode (or the decoding failed), though its bytes may not all be read
  // yet: at once if that is so, else on the thread that hands the chunks on,
  // before read or view give the end or the decoding's failure (a failure
  // the reader finds itself, a wrong checksum, may come first). Not called
  // if the inflater is destroyed first.
  void when_decoded(std::function<void()> done);

  // The compressed bytes read so far; any thread may ask.
  std::uint64_t compressed_read() const;

  // How the stretches read so far were decoded: on a worker from a block
  // start it found; serially where no such start was confirmed; serially
  // because no worker had begun the chunk when its turn came.
  struct Stats {
    std::size_t parallel = 0;
    std::size_t serial = 0;
    std::size_t unclaimed = 0;
  };
  Stats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelmor
