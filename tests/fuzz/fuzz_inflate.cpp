// Any bytes as a gzip stream, or any bytes compressed by zlib first: the
// parallel inflater, on several threads and small chunks, must give what
// zlib gives (the same bytes, or a failure where zlib fails), whatever the
// pieces the compressed bytes arrive in, and whether they are taken by
// copies or by views.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "inflate/parallel_gzip.h"
#include "tests/support/zlib_streams.h"

using zelmor::test_support::zlib_gunzip;
using zelmor::test_support::zlib_gzip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // data[0]: bit 0 compress the rest with zlib first, bits 1-3 its level
  // (8 and 9 both 9), bit 4 fixed Huffman codes only; bits 5-6 the
  // workers (none to three); bit 7 and data[1] the chunk size (64 to 1087
  // bytes).
  const unsigned mode = data[0];
  const unsigned threads = (mode >> 5) & 3;
  const std::size_t chunk = 64 + ((mode & 128) ? 512 : 0) + data[1] * 2;
  std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
  if (mode & 1)
    stream = zlib_gzip(stream, std::min<int>((mode >> 1) & 7, 9), (mode & 16) ? Z_FIXED : Z_DEFAULT_STRATEGY);
  const std::optional<std::string> expected = zlib_gunzip(stream);

  std::size_t at = 0, turn = 0;
  std::atomic<int> decoded{0};  // outlives the inflater, whose thread may tell it
  zelmor::ParallelGzipInflater inflater(
      [&](void* buffer, std::size_t room) {
        const std::size_t n = std::min({room, stream.size() - at, std::size_t{1} + (turn++ * 37) % 300});
        std::memcpy(buffer, stream.data() + at, n);
        at += n;
        return n;
      },
      threads, chunk);
  inflater.when_decoded([&decoded] { ++decoded; });
  std::string actual;
  std::vector<char> buffer(4093);
  // Every third call a view, of sizes from one byte up, between copies.
  auto next = [&, call = std::size_t{data[1]}]() mutable -> std::size_t {
    ++call;
    if (call % 3 != 0) {
      const std::size_t n = inflater.read(buffer.data(), buffer.size());
      actual.append(buffer.data(), n);
      return n;
    }
    const auto bytes = inflater.view(1 + (call * 53) % 5000);
    actual.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return bytes.size();
  };
  try {
    while (next() != 0)
      if (expected && actual.size() > expected->size()) std::abort();
  } catch (const std::runtime_error&) {
    // A failure the reader finds itself may come before the decoding ends.
    if (expected || decoded > 1) std::abort();
    return 0;
  }
  // A whole stream's decoding is told ended once, before its end is read.
  if (!expected || actual != *expected || decoded != 1) std::abort();
  return 0;
}
