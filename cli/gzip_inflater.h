#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <isa-l/igzip_lib.h>

#include "inflate/parallel_gzip.h"

namespace zelmor::cli {

// A gzip stream of one member or several, inflated on the calling thread
// with ISA-L's igzip, which is about three times faster than zlib on
// sequence text; every member's checksum is checked.
class GzipInflater {
 public:
  // Up to size bytes of the compressed stream, 0 only at its end; throws
  // its failures.
  using ReadMore = std::function<std::size_t(void*, std::size_t)>;

  explicit GzipInflater(ReadMore read_more);

  // Up to size bytes, 0 only at the end; throws std::runtime_error with
  // kCorruptGzip for corrupt or cut-short data.
  std::size_t read(void* buffer, std::size_t size);

  // The compressed bytes read so far; any thread may ask.
  std::uint64_t compressed_read() const { return compressed_read_; }

 private:
  static constexpr std::size_t kInputBytes = std::size_t{1} << 18;
  ReadMore read_more_;
  std::vector<std::uint8_t> input_;
  inflate_state state_{};
  bool input_ended_ = false;
  std::atomic<std::uint64_t> compressed_read_{0};
};

}  // namespace zelmor::cli
