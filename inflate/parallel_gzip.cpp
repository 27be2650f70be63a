#include "inflate/parallel_gzip.h"

#include <libdeflate.h>
#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "inflate/deflate_decoder.h"

namespace zelmor {

namespace {

using inflate::Bytes;
using inflate::DecodeResult;
using inflate::kMarkerBase;
using inflate::kWindow;
using inflate::MemberEnd;
using inflate::Next;
using inflate::Point;
using inflate::Stop;
using inflate::Symbols;

// A worker's decoding from a place that is not a known block start counts
// as a false start, and the search goes on, if it fails before it has
// decoded this many blocks whole: a false start reads random bits as a
// block, which ends at some point, and random bits after it seldom make a
// valid block header.
constexpr std::size_t kTrialBlocks = 2;

// Sequence text inflates to two or three times its compressed size.
constexpr std::size_t kUsualRatio = 4;

// The CRC-32 of A followed by B, from the CRC-32s of both and B's length:
// B's length in zeros is run through A's CRC by squaring the matrix of one
// zero bit's step (the operator over GF(2) of a CRC register).
std::uint32_t gf2_times(const std::uint32_t* matrix, std::uint32_t vector) {
  std::uint32_t sum = 0;
  for (; vector != 0; vector >>= 1, ++matrix)
    if (vector & 1) sum ^= *matrix;
  return sum;
}
void gf2_square(std::uint32_t* square, const std::uint32_t* matrix) {
  for (int n = 0; n < 32; ++n) square[n] = gf2_times(matrix, matrix[n]);
}
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
  if (length_b == 0) return crc_a;
  std::uint32_t even[32], odd[32];
  odd[0] = 0xedb88320u;
  for (int n = 1; n < 32; ++n) odd[n] = 1u << (n - 1);
  gf2_square(even, odd);  // two zero bits
  gf2_square(odd, even);  // four
  do {
    gf2_square(even, odd);
    if (length_b & 1) crc_a = gf2_times(even, crc_a);
    length_b >>= 1;
    if (length_b == 0) break;
    gf2_square(odd, even);
    if (length_b & 1) crc_a = gf2_times(odd, crc_a);
    length_b >>= 1;
  } while (length_b != 0);
  return crc_a ^ crc_b;
}

// A stretch of the output decoded in one go: 16-bit symbols first, where
// the bytes before its start were unknown, then bytes, once the last 32 KB
// decoded hold no marker (or at once where the window is known).
struct Stretch {
  Symbols head;
  Bytes tail;
  std::size_t tail_skip = 0;    // the window the tail was decoded after, at its front
  std::vector<MemberEnd> ends;  // at output positions: the head, then the tail past tail_skip
  DecodeResult result;

  std::size_t size() const { return head.size() + tail.size() - tail_skip; }
};

struct Chunk {
  std::uint64_t split = 0;  // the input offset of bytes[0]
  std::uint64_t stop = 0;   // where the next chunk's own bytes begin
  Bytes bytes;
  bool last = false;  // bytes end at the input's end
  // Guarded by the mutex: taken by a worker or by the conductor (or passed
  // over), then, for a worker's, done.
  bool taken = false;
  bool on_worker = false;
  bool done = false;
  bool ok = false;
  Point start;  // in input bits, as is stretch.result.end
  Stretch stretch;
};

// One piece of the output, handed to the reader in order: the head's bytes,
// then the tail's past its skip. The head's symbols are resolved into bytes
// in their own memory, at its front.
struct Item {
  struct Segment {
    std::size_t length = 0;
    std::uint32_t crc = 0;
    bool member_end = false;
    std::uint32_t expected_crc = 0, expected_size = 0;
  };
  Symbols head;
  std::size_t head_size = 0;  // in bytes, once resolved
  Bytes tail;
  std::size_t tail_skip = 0;
  std::vector<Segment> segments;
  std::exception_ptr error;
  bool end = false;
  // The head's resolving and the checksums, run once by a worker or by the
  // reader, whichever takes it first; guarded by the mutex.
  std::function<void()> resolve;
  bool taken = false;
  bool ready = false;

  std::uint8_t* head_bytes() { return reinterpret_cast<std::uint8_t*>(head.data()); }
};

}  // namespace

struct ParallelGzipInflater::Impl {
  ReadMore read_more;
  unsigned threads;
  std::size_t chunk_bytes;
  std::size_t max_symbols;
  std::atomic<std::uint64_t> compressed{0};
  std::atomic<std::size_t> parallel_stretches{0}, serial_stretches{0}, unclaimed_stretches{0};

  std::mutex mutex;
  std::condition_variable work_waiting;  // for the workers: a task queued
  std::condition_variable changed;       // for the conductor and the reader
  bool stopping = false;
  // The workers' tasks; an item's resolving first, as the output waits for
  // it. A task already taken by the conductor or the reader is passed over.
  std::deque<std::shared_ptr<Item>> to_resolve;
  std::deque<std::shared_ptr<Chunk>> to_decode;
  std::deque<std::shared_ptr<Item>> items;
  std::vector<std::thread> workers;
  std::thread conductor;

  // Output buffers used again, so that their pages are not faulted in anew
  // for every chunk (which, on many threads at once, serializes in the
  // kernel); guarded by the mutex.
  std::vector<Symbols> spare_symbols;
  std::vector<Bytes> spare_bytes;
  std::vector<Bytes> spare_input;

  // Told once the conductor has handed on its last item; guarded by the mutex.
  bool decoded = false;
  std::function<void()> when_decoded;

  // The reader's own.
  std::shared_ptr<Item> current;
  std::size_t used = 0;
  std::uint32_t member_crc = 0;
  std::uint64_t member_size = 0;

  // The conductor's own.
  std::deque<std::shared_ptr<Chunk>> chunks;
  bool input_ended = false;
  Bytes carry;  // bytes read past the newest chunk's own
  std::uint64_t next_split = 0;

  Impl(ReadMore read, unsigned thread_count, std::size_t chunk, Workers kind)
      : read_more(std::move(read)),
        threads(std::max(1u, thread_count)),
        chunk_bytes(std::max<std::size_t>(chunk, 64)),
        max_symbols(16 * chunk_bytes) {
    for (unsigned i = 0; i < thread_count; ++i)
      workers.emplace_back([this, kind] {
        if (kind == Workers::background) lower_own_priority();
        prepare_input();
        work();
      });
    conductor = std::thread([this] { conduct(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    work_waiting.notify_all();
    conductor.join();
    for (std::thread& worker : workers) worker.join();
  }

  // On Linux a thread has a nice value of its own; elsewhere the workers
  // keep the process's priority.
  static void lower_own_priority() {
#if defined(__linux__)
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
#endif
  }

  // A buffer for a chunk's compressed bytes, its pages faulted in here, on
  // a worker that has nothing to do yet: the conductor fills every chunk's
  // buffer in turn, and a fresh page costs it far more than the copy does.
  void prepare_input() {
    try {
      Bytes bytes;
      bytes.resize(2 * chunk_bytes);
      std::memset(bytes.data(), 0, bytes.size());
      bytes.clear();
      give_spare(spare_input, std::move(bytes));
    } catch (const std::bad_alloc&) {
      // The conductor makes its own.
    }
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      work_waiting.wait(lock, [this] { return stopping || !to_resolve.empty() || !to_decode.empty(); });
      if (stopping) return;
      if (!to_resolve.empty()) {
        const std::shared_ptr<Item> item = std::move(to_resolve.front());
        to_resolve.pop_front();
        if (item->taken) continue;
        item->taken = true;
        lock.unlock();
        resolve(*item);
        lock.lock();
      } else {
        const std::shared_ptr<Chunk> chunk = std::move(to_decode.front());
        to_decode.pop_front();
        if (chunk->taken) continue;
        chunk->taken = true;
        chunk->on_worker = true;
        lock.unlock();
        decode_chunk(*chunk);
        lock.lock();
      }
    }
  }

  // Runs the item's resolving on this thread; then the item is ready.
  void resolve(Item& item) {
    item.resolve();
    std::lock_guard lock(mutex);
    item.ready = true;
    item.resolve = nullptr;
    changed.notify_all();
  }

  template <typename Buffer>
  Buffer take_spare(std::vector<Buffer>& spares, std::size_t room = 0) {
    Buffer buffer;
    {
      std::lock_guard lock(mutex);
      if (!spares.empty()) {
        buffer = std::move(spares.back());
        spares.pop_back();
      }
    }
    buffer.clear();
    // Room for a chunk's output at a usual ratio at once: growing by
    // doublings copies and faults in pages that are then thrown away
    // (pages reserved but not written cost nothing).
    buffer.reserve(room != 0 ? room : kUsualRatio * chunk_bytes);
    return buffer;
  }
  template <typename Buffer>
  void give_spare(std::vector<Buffer>& spares, Buffer&& buffer) noexcept {
    if (buffer.capacity() == 0) return;
    std::lock_guard lock(mutex);
    try {
      if (spares.size() < std::size_t{threads} + 4) spares.push_back(std::move(buffer));
    } catch (...) {
      // Without room to keep it, the buffer is simply freed.
    }
  }

  template <typename Task>
  void submit(std::deque<std::shared_ptr<Task>>& queue, std::shared_ptr<Task> task) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(task));
    }
    work_waiting.notify_one();
  }

  void post(std::shared_ptr<Item> item) {
    {
      std::lock_guard lock(mutex);
      items.push_back(std::move(item));
    }
    changed.notify_all();
  }

  // No chunk is left to decode: told before the last item (the end or a
  // failure) is posted, so that it has been told by the time the reader
  // meets that item.
  void tell_decoded() {
    std::function<void()> done;
    {
      std::lock_guard lock(mutex);
      decoded = true;
      done = std::move(when_decoded);
    }
    if (done) done();
  }

  void post_error(std::exception_ptr error) {
    auto item = std::make_shared<Item>();
    item->error = std::move(error);
    item->ready = true;
    tell_decoded();
    post(std::move(item));
  }

  // Reads up to n more bytes into to; fewer only at the input's end.
  std::size_t read_input(std::uint8_t* to, std::size_t n) {
    std::size_t got = 0;
    while (got < n && !input_ended) {
      const std::size_t more = read_more(to + got, n - got);
      if (more == 0) input_ended = true;
      got += more;
      compressed += more;
    }
    return got;
  }

  // The next chunk, its bytes read and its decoding handed to a worker; null
  // when the input has no bytes past the chunks there are.
  std::shared_ptr<Chunk> make_chunk() {
    if (input_ended && carry.empty()) return nullptr;
    auto chunk = std::make_shared<Chunk>();
    chunk->split = next_split;
    chunk->stop = next_split + chunk_bytes;
    // A chunk's bytes run a chunk's length past its own, for the decoding
    // that goes on to the next block boundary.
    const std::size_t want = 2 * chunk_bytes;
    chunk->bytes = take_spare(spare_input, want);
    chunk->bytes.assign(carry.begin(), carry.end());
    const std::size_t had = chunk->bytes.size();
    chunk->bytes.resize(want);
    chunk->bytes.resize(had + read_input(chunk->bytes.data() + had, want - had));
    chunk->last = input_ended;
    if (chunk->bytes.empty()) return nullptr;
    if (chunk->bytes.size() > chunk_bytes)
      carry.assign(chunk->bytes.begin() + static_cast<std::ptrdiff_t>(chunk_bytes), chunk->bytes.end());
    else
      carry.clear();
    next_split += chunk_bytes;
    chunks.push_back(chunk);
    submit(to_decode, chunk);
    return chunk;
  }

  // Drops the front chunk, its stretch decoded; its buffers are used again
  // unless a worker still decodes it.
  void drop_front() {
    const std::shared_ptr<Chunk> chunk = std::move(chunks.front());
    chunks.pop_front();
    {
      std::lock_guard lock(mutex);
      chunk->taken = true;  // no worker starts it now
      if (chunk->on_worker && !chunk->done) return;
    }
    give_spare(spare_input, std::move(chunk->bytes));
    give_spare(spare_symbols, std::move(chunk->stretch.head));
    give_spare(spare_bytes, std::move(chunk->stretch.tail));
  }

  // The chunks and the output waiting for the reader stay within this, and
  // the chunks ahead of the front within twice the workers: room for every
  // worker to go on past a chunk that takes long (its thread preempted, say),
  // which holds everything after it.
  std::size_t in_flight_limit() const { return 2 * std::size_t{threads} + 4; }
  std::size_t chunks_ahead() const { return 2 * std::size_t{threads}; }

  // Waits until the front chunk's stretch can be had: decoded by a worker
  // (true), or not yet begun by any (false: then the conductor decodes it
  // itself rather than wait for a worker that may have no core), while the
  // output waiting for the reader stays within bounds; meanwhile it adds
  // chunks, enough to keep every worker busy. Null when stopping.
  std::optional<bool> await_front() {
    const std::shared_ptr<Chunk> front = chunks.front();
    std::unique_lock lock(mutex);
    // A serial stretch can end before the chunk's stop (at its size limit):
    // a chunk the conductor took is its own to go on with.
    if (front->taken && !front->on_worker) return false;
    for (;;) {
      if (stopping) return std::nullopt;
      // A chunk for an idle worker first, then the front handed on as soon
      // as it is done: everything after it waits for that.
      const bool room = chunks.size() + items.size() < in_flight_limit() && !(input_ended && carry.empty());
      const bool output_room = items.size() < in_flight_limit();
      if ((room && to_decode.empty()) ||
          (room && chunks.size() <= chunks_ahead() && !(output_room && front->done))) {
        lock.unlock();
        make_chunk();
        lock.lock();
        continue;
      }
      if (output_room) {
        if (front->done) return true;
        if (!front->taken) {
          front->taken = true;
          return false;
        }
      }
      changed.wait(lock);
    }
  }

  // The chunk's stretch: from its start for the first, else from the first
  // place after its start where decoding holds for a trial.
  void search_and_decode(const Chunk& chunk, std::uint64_t stop, Stretch& stretch, Point& start) {
    if (chunk.split == 0) {
      stretch.tail = take_spare(spare_bytes);
      stretch.result = inflate::decode(chunk.bytes.data(), chunk.bytes.size(), chunk.last, start, stop,
                                       max_symbols, 0, stretch.tail, stretch.ends);
    } else {
      stretch.head = take_spare(spare_symbols);
      for (std::uint64_t bit = 0;; ++bit) {
        bit = inflate::next_possible_block(chunk.bytes.data(), chunk.bytes.size(), bit, stop);
        if (bit >= stop) break;
        stretch.head.clear();
        stretch.tail.clear();
        stretch.tail_skip = 0;
        stretch.ends.clear();
        start = {bit, Next::block};
        stretch.result = inflate::decode(chunk.bytes.data(), chunk.bytes.size(), chunk.last, start, stop,
                                         max_symbols, -kWindow, stretch.head, stretch.ends, true);
        if (stretch.result.clean) decode_tail(chunk, stop, stretch);
        if (stretch.result.stop == Stop::reached || stretch.result.stop == Stop::ended) break;
        if (stretch.result.blocks >= kTrialBlocks) break;
      }
    }
  }

  void decode_chunk(Chunk& chunk) {
    const std::uint64_t stop = (chunk.stop - chunk.split) * 8;
    Stretch stretch;
    Point start{0, Next::header};
    // A failure here (no memory) only leaves the chunk to the serial
    // decoding, which tells its own failures.
    try {
      search_and_decode(chunk, stop, stretch, start);
    } catch (...) {
      stretch.result.stop = Stop::corrupt;
    }
    const bool ok = stretch.result.stop == Stop::reached || stretch.result.stop == Stop::ended;
    if (!ok) {
      give_spare(spare_symbols, std::move(stretch.head));
      give_spare(spare_bytes, std::move(stretch.tail));
    }
    std::lock_guard lock(mutex);
    chunk.ok = ok;
    if (ok) {
      chunk.start = {chunk.split * 8 + start.bit, start.next};
      stretch.result.end.bit += chunk.split * 8;
      chunk.stretch = std::move(stretch);
    }
    chunk.done = true;
    changed.notify_all();
  }

  // Goes on from where the head's last 32 KB came clean of markers, into
  // bytes, after a copy of those 32 KB.
  void decode_tail(const Chunk& chunk, std::uint64_t stop, Stretch& stretch) {
    const std::size_t count = stretch.head.size();
    std::size_t low = count - static_cast<std::size_t>(kWindow);
    if (!stretch.ends.empty()) low = std::max(low, stretch.ends.back().at);
    if (stretch.tail.capacity() == 0) stretch.tail = take_spare(spare_bytes);
    stretch.tail.resize(count - low);
    for (std::size_t i = low; i < count; ++i)
      stretch.tail[i - low] = static_cast<std::uint8_t>(stretch.head[i]);
    stretch.tail_skip = count - low;
    std::vector<MemberEnd> ends;
    const std::size_t room = max_symbols > count ? max_symbols - count : 1;
    const std::size_t head_blocks = stretch.result.blocks;
    stretch.result = inflate::decode(chunk.bytes.data(), chunk.bytes.size(), chunk.last, stretch.result.end,
                                     stop, room + stretch.tail_skip, 0, stretch.tail, ends);
    stretch.result.blocks += head_blocks;
    for (MemberEnd end : ends) {
      end.at = end.at - stretch.tail_skip + count;
      stretch.ends.push_back(end);
    }
  }

  // The next stretch decoded serially from `from`, into bytes after the
  // window, up to the first boundary at or after the front chunk's stop;
  // bytes of the chunks after it are joined on while a block runs past its bytes.
  Stretch decode_serially(Point from, const std::vector<std::uint8_t>& window) {
    const Chunk& front = *chunks.front();
    std::uint64_t base = front.split;
    const std::uint8_t* data = front.bytes.data();
    std::size_t size = front.bytes.size();
    bool last = front.last;
    Bytes joined;
    std::size_t joined_chunks = 1;
    Stretch stretch;
    stretch.tail = take_spare(spare_bytes);
    stretch.tail_skip = window.size();
    for (;;) {
      stretch.tail.assign(window.begin(), window.end());
      stretch.ends.clear();
      stretch.result =
          inflate::decode(data, size, last, {from.bit - base * 8, from.next}, (front.stop - base) * 8,
                          max_symbols + window.size(), 0, stretch.tail, stretch.ends);
      if (stretch.result.stop != Stop::ran_out || last) {
        stretch.result.end.bit += base * 8;
        for (MemberEnd& end : stretch.ends) end.at -= stretch.tail_skip;
        return stretch;
      }
      // Join the next chunk's bytes past these.
      if (joined_chunks == chunks.size() && !make_chunk()) {
        last = true;
        continue;
      }
      const Chunk& next = *chunks[joined_chunks++];
      if (joined.empty()) {
        const std::uint64_t from_byte = from.bit / 8;
        joined.assign(front.bytes.begin() + static_cast<std::ptrdiff_t>(from_byte - front.split),
                      front.bytes.end());
        base = from_byte;
      }
      const std::uint64_t have_to = base + joined.size();
      if (have_to < next.split + next.bytes.size())
        joined.insert(joined.end(), next.bytes.begin() + static_cast<std::ptrdiff_t>(have_to - next.split),
                      next.bytes.end());
      data = joined.data();
      size = joined.size();
      last = next.last;
    }
  }

  void conduct() {
    try {
      Point at{0, Next::header};
      std::vector<std::uint8_t> window;  // the current member's last bytes, up to kWindow
      std::size_t members = 0;
      for (;;) {
        // Drop the chunks whose stretch is decoded.
        while (!chunks.empty() && at.bit >= chunks.front()->stop * 8) drop_front();
        if (chunks.empty() && !make_chunk()) {
          // The input ended: at the end of a member, the stream's end.
          if (at.next != Next::header || at.bit != compressed * 8 || members == 0)
            throw std::runtime_error(kCorruptGzip);
          post_end();
          return;
        }
        const std::optional<bool> decoded = await_front();
        if (!decoded) return;
        const std::shared_ptr<Chunk> front = chunks.front();
        Stretch stretch;
        if (*decoded && front->ok && front->start == at) {
          stretch = std::move(front->stretch);
          front->ok = false;
          ++parallel_stretches;
        } else {
          stretch = decode_serially(at, window);
          ++(*decoded ? serial_stretches : unclaimed_stretches);
          if (stretch.result.stop == Stop::corrupt || stretch.result.stop == Stop::ran_out)
            throw std::runtime_error(kCorruptGzip);
        }
        members += stretch.ends.size();
        const DecodeResult result = stretch.result;
        hand_on(std::move(stretch), window);
        at = result.end;
        if (result.stop == Stop::ended) {
          if (members == 0) throw std::runtime_error(kCorruptGzip);
          post_end();
          return;
        }
      }
    } catch (...) {
      post_error(std::current_exception());
    }
  }

  void post_end() {
    auto item = std::make_shared<Item>();
    item->end = true;
    item->ready = true;
    tell_decoded();
    post(std::move(item));
  }

  // Posts the stretch as the next item, its head resolved on a worker
  // against the window, and moves the window on past it.
  void hand_on(Stretch&& stretch, std::vector<std::uint8_t>& window) {
    auto item = std::make_shared<Item>();
    item->head = std::move(stretch.head);
    item->tail = std::move(stretch.tail);
    item->tail_skip = stretch.tail_skip;
    const std::size_t head_count = item->head.size();
    const std::size_t count = head_count + item->tail.size() - item->tail_skip;
    // The new window: the last bytes of the member open at the end.
    const std::vector<MemberEnd>& ends = stretch.ends;
    const std::size_t member_from = ends.empty() ? 0 : ends.back().at;
    const std::size_t tail = std::min<std::size_t>(count - member_from, kWindow);
    std::vector<std::uint8_t> next_window;
    if (ends.empty() && tail < static_cast<std::size_t>(kWindow)) {
      const std::size_t keep = std::min(window.size(), static_cast<std::size_t>(kWindow) - tail);
      next_window.assign(window.end() - static_cast<std::ptrdiff_t>(keep), window.end());
    }
    bool valid = true;
    const std::size_t from = count - tail;
    if (from < head_count) {
      std::array<std::uint8_t, kWindow> resolved;
      valid = inflate::resolve_markers(item->head.data() + from, head_count - from, resolved.data(),
                                       window.data(), window.size());
      next_window.insert(next_window.end(), resolved.begin(),
                         resolved.begin() + static_cast<std::ptrdiff_t>(head_count - from));
    }
    const std::size_t tail_from = item->tail_skip + (from > head_count ? from - head_count : 0);
    next_window.insert(next_window.end(), item->tail.begin() + static_cast<std::ptrdiff_t>(tail_from),
                       item->tail.end());
    auto previous = std::make_shared<std::vector<std::uint8_t>>(std::move(window));
    window = std::move(next_window);
    Item* const it = item.get();
    item->resolve = [item = it, ends, previous, valid] {
      try {
        if (!valid) throw std::runtime_error(kCorruptGzip);
        const std::size_t head_count = item->head.size();
        if (!inflate::resolve_markers(item->head.data(), head_count, item->head_bytes(), previous->data(),
                                      previous->size()))
          throw std::runtime_error(kCorruptGzip);
        item->head_size = head_count;
        // CRC-32s of the stretches between member ends, over both parts.
        const auto crc_of = [&](std::size_t a, std::size_t b) {
          std::uint32_t crc = 0;
          if (a < head_count)
            crc = libdeflate_crc32(crc, item->head_bytes() + a, std::min(b, head_count) - a);
          if (b > head_count) {
            const std::size_t t = std::max(a, head_count) - head_count + item->tail_skip;
            crc = libdeflate_crc32(crc, item->tail.data() + t, b - std::max(a, head_count));
          }
          return crc;
        };
        const std::size_t count = head_count + item->tail.size() - item->tail_skip;
        std::size_t at = 0;
        for (const MemberEnd& end : ends) {
          Item::Segment segment;
          segment.length = end.at - at;
          segment.crc = crc_of(at, end.at);
          segment.member_end = true;
          segment.expected_crc = end.crc;
          segment.expected_size = end.size;
          item->segments.push_back(segment);
          at = end.at;
        }
        Item::Segment rest;
        rest.length = count - at;
        rest.crc = crc_of(at, count);
        item->segments.push_back(rest);
      } catch (...) {
        item->error = std::current_exception();
      }
    };
    post(item);
    submit(to_resolve, item);
    if (!valid) throw std::runtime_error(kCorruptGzip);
  }

  std::size_t read(void* buffer, std::size_t size) {
    const std::span<const std::uint8_t> bytes = next(size);
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return bytes.size();
  }

  // Up to size of the next bytes, where they lie in the current item.
  std::span<const std::uint8_t> next(std::size_t size) {
    for (;;) {
      if (current && current->error) std::rethrow_exception(current->error);
      if (current && current->end) return {};
      if (current) {
        // The head's bytes, then the tail's past its skip.
        const std::size_t head_size = current->head_size;
        const bool in_head = used < head_size;
        const std::uint8_t* const part = in_head ? current->head_bytes() : current->tail.data();
        const std::size_t part_size = in_head ? head_size : current->tail.size();
        const std::size_t at = in_head ? used : used - head_size + current->tail_skip;
        if (at < part_size) {
          const std::size_t n = std::min(size, part_size - at);
          used += n;
          return {part + at, n};
        }
        if (in_head) {
          used = head_size;
          if (current->tail_skip < current->tail.size()) continue;
        }
      }
      {
        std::unique_lock lock(mutex);
        for (;;) {
          if (!items.empty() && items.front()->ready) break;
          // No worker has begun the next item's resolving: done here
          // rather than waiting for one.
          if (!items.empty() && !items.front()->taken) {
            const std::shared_ptr<Item> item = items.front();
            item->taken = true;
            lock.unlock();
            resolve(*item);
            lock.lock();
            continue;
          }
          changed.wait(lock);
        }
        if (current) {
          if (spare_symbols.size() < std::size_t{threads} + 4 && current->head.capacity() > 0)
            spare_symbols.push_back(std::move(current->head));
          if (spare_bytes.size() < std::size_t{threads} + 4 && current->tail.capacity() > 0)
            spare_bytes.push_back(std::move(current->tail));
        }
        current = std::move(items.front());
        items.pop_front();
      }
      changed.notify_all();
      used = 0;
      if (current->error || current->end) continue;
      for (const Item::Segment& segment : current->segments) {
        member_crc = crc32_combine(member_crc, segment.crc, segment.length);
        member_size += segment.length;
        if (!segment.member_end) continue;
        if (member_crc != segment.expected_crc ||
            static_cast<std::uint32_t>(member_size) != segment.expected_size)
          current->error = std::make_exception_ptr(std::runtime_error(kCorruptGzip));
        member_crc = 0;
        member_size = 0;
      }
    }
  }
};

ParallelGzipInflater::ParallelGzipInflater(ReadMore read_more, unsigned threads, std::size_t chunk_bytes,
                                           Workers workers)
    : impl_(std::make_unique<Impl>(std::move(read_more), threads, chunk_bytes, workers)) {}

ParallelGzipInflater::~ParallelGzipInflater() = default;

std::size_t ParallelGzipInflater::read(void* buffer, std::size_t size) { return impl_->read(buffer, size); }

std::span<const std::uint8_t> ParallelGzipInflater::view(std::size_t most) { return impl_->next(most); }

void ParallelGzipInflater::when_decoded(std::function<void()> done) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->decoded) {
      impl_->when_decoded = std::move(done);
      return;
    }
  }
  done();
}

std::uint64_t ParallelGzipInflater::compressed_read() const { return impl_->compressed; }

ParallelGzipInflater::Stats ParallelGzipInflater::stats() const {
  return {impl_->parallel_stretches, impl_->serial_stretches, impl_->unclaimed_stretches};
}

}  // namespace zelmor
