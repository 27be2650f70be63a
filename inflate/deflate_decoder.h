#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelmor::inflate {

// What a gzip stream holds at a point between two of its parts.
enum class Next : std::uint8_t { block, header, end };

// A place in a gzip stream where decoding can begin afresh: a bit position
// (from the first byte of the bytes handed to the decoder) where a deflate
// block or a member header starts, or the end of the stream.
struct Point {
  std::uint64_t bit = 0;
  Next next = Next::header;
  bool operator==(const Point&) const = default;
};

// A member's end, seen in its trailer: `at` is the index, in the symbols,
// one past the member's last byte.
struct MemberEnd {
  std::size_t at = 0;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
};

// Large buffers in huge pages where the system grants them: a chunk's
// buffers are megabytes written once, and faulting them in 4 KB pages on
// many threads at once serializes in the kernel.
void* allocate_large(std::size_t bytes);
void free_large(void* memory) noexcept;

// An allocator that leaves new elements uninitialized (output buffers are
// sized before they are written, and zeroing them first costs a pass) and
// puts large buffers in huge pages.
template <typename T>
struct Uninitialized : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = Uninitialized<U>;
  };
  Uninitialized() = default;
  template <typename U>
  Uninitialized(const Uninitialized<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { free_large(p); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Symbols = std::vector<std::uint16_t, Uninitialized<std::uint16_t>>;
using Bytes = std::vector<std::uint8_t, Uninitialized<std::uint8_t>>;

// The decoder's output is 16-bit symbols: 0 to 255 a byte; from kMarkerBase
// up, a byte not yet known, the copy of the byte k places (1 to kWindow)
// before the first symbol, as kMarkerBase + kWindow - k.
inline constexpr std::uint16_t kMarkerBase = 256;
inline constexpr std::ptrdiff_t kWindow = 32768;

enum class Stop {
  reached,  // a boundary at or after the stop bit
  ended,    // the stream's end: a trailer and the last of the bytes
  ran_out,  // the bytes ended first (data cut short, or more are needed)
  corrupt,  // not valid deflate or gzip data
};

// Decodes from `from` up to the first block or member boundary at or after
// stop_bit, appending symbols to `out`. A back-reference to a symbol before
// out[valid_from] is corrupt data; valid_from may be negative, down to
// -kWindow, when the bytes before out[0] are unknown (then markers stand for
// them). At every member header valid_from moves to the member's start.
// `last`: the bytes end where the stream ends. Decoding also stops at a
// block boundary once `out` holds max_out symbols or more (a highly
// compressible stretch is then handed on in parts).
// With until_clean, decoding also stops at the first block boundary (past
// `from`) where the last kWindow symbols of the member hold no marker:
// from there on bytes will do (`clean` tells it).
struct DecodeResult {
  Stop stop = Stop::corrupt;
  Point end;
  std::size_t blocks = 0;  // the blocks decoded whole
  bool clean = false;
};
DecodeResult decode(const std::uint8_t* data, std::size_t size, bool last, Point from, std::uint64_t stop_bit,
                    std::size_t max_out, std::ptrdiff_t valid_from, Symbols& out,
                    std::vector<MemberEnd>& ends, bool until_clean = false);
// The same into bytes, where every byte referred to is known (valid_from 0 or more).
DecodeResult decode(const std::uint8_t* data, std::size_t size, bool last, Point from, std::uint64_t stop_bit,
                    std::size_t max_out, std::ptrdiff_t valid_from, Bytes& out, std::vector<MemberEnd>& ends);

// Symbols to bytes, each marker taken from the window (the window_size
// bytes of the member just before the first symbol, up to kWindow); false
// for a marker that reaches before the window. `out` may be the symbols' own
// memory: byte i is written only once symbol i is read, and it lies below it.
bool resolve_markers(const std::uint16_t* symbols, std::size_t count, std::uint8_t* out,
                     const std::uint8_t* window, std::size_t window_size);

// Whether a dynamic-Huffman block header can start at `bit` (block type,
// counts in range, a complete code-length code); a cheap first test before
// a trial decode.
bool may_start_dynamic_block(const std::uint8_t* data, std::size_t size, std::uint64_t bit);

// Whether a stored block can start at the byte `byte` (its header bits at
// the byte's start, LEN and NLEN each other's complement).
bool may_start_stored_block(const std::uint8_t* data, std::size_t size, std::size_t byte);

// The first bit from `bit` on, before `end`, where either test above holds
// (the stored one at a byte's start only); `end` if there is none.
std::uint64_t next_possible_block(const std::uint8_t* data, std::size_t size, std::uint64_t bit,
                                  std::uint64_t end);

}  // namespace zelmor::inflate
