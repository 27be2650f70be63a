#include "cli/bgzf_inflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/gzip_inflater.h"

namespace zelmor::cli {

namespace {

constexpr std::size_t kHeaderBytes = 18;        // a bgzip block's gzip header with its length field
constexpr std::size_t kTrailerBytes = 8;        // CRC-32 and size
constexpr std::uint32_t kMostInflated = 65536;  // a block's inflated size at most
// Compressed bytes asked for at once: few calls, and a short tail to carry
// over from one run to the next.
constexpr std::size_t kReadBytes = std::size_t{1} << 17;
// The inflated bytes a run aims at: enough to outweigh handing it to a
// worker. The first runs are shorter, so that the first bytes come out
// after a block rather than a whole run.
constexpr std::size_t kRunBytes = std::size_t{1} << 19;
constexpr std::size_t kFirstRunBytes = std::size_t{1} << 16;
// Runs in flight: one a worker, at least a few. More only held more fresh
// memory, which costs its page faults and its freeing. More than 8 workers
// (with the reader taking a share of the blocks of the run it waits for)
// all 15 cores measured slower, even with a scan that costs next to
// nothing: each thread more is one more to start, to end and to hold.
constexpr unsigned kLeastRuns = 4;
constexpr unsigned kMostWorkers = 8;

std::uint32_t le16(const unsigned char* at) { return at[0] | static_cast<std::uint32_t>(at[1]) << 8; }
std::uint32_t le32(const unsigned char* at) { return le16(at) | le16(at + 2) << 16; }

// What the bytes at a block's start hold, as far as `size` of them tell.
enum class Head { partial, bgzf, other_gzip, not_gzip };

Head look(const unsigned char* at, std::size_t size) {
  static constexpr unsigned char kMagic[] = {0x1f, 0x8b, 8};
  if (std::memcmp(at, kMagic, std::min(size, sizeof kMagic)) != 0) return Head::not_gzip;
  if (size < 16) return Head::partial;
  // The length field, where bgzip puts it: the only extra field, "BC", of two bytes.
  const bool bgzf =
      (at[3] & 4) != 0 && le16(at + 10) == 6 && at[12] == 'B' && at[13] == 'C' && le16(at + 14) == 2;
  if (!bgzf) return Head::other_gzip;
  return size < kHeaderBytes ? Head::partial : Head::bgzf;
}

// Bytes that keep their memory from one use to the next, not cleared.
struct Bytes {
  std::unique_ptr<unsigned char[]> data;
  std::size_t capacity = 0;
  // Room for `size` bytes, the first `keep` kept.
  void reserve(std::size_t size, std::size_t keep) {
    if (size <= capacity) return;
    const std::size_t grown = std::max(size, capacity + capacity / 2);
    std::unique_ptr<unsigned char[]> bigger(new unsigned char[grown]);
    if (keep > 0) std::memcpy(bigger.get(), data.get(), keep);
    data = std::move(bigger);
    capacity = grown;
  }
};

// A block within its run's compressed and inflated bytes.
struct Block {
  std::size_t at = 0, size = 0;
  std::uint32_t inflated = 0;
  std::size_t out_at = 0;
  std::exception_ptr error;  // set by the thread that inflates it
};

// Blocks back to back, inflated into one buffer, a block at a time by
// whichever threads take them: the worker that takes the run and, where
// the reader needs it before that worker is done (one that lost its core
// holds it up otherwise), the reader too.
struct Run {
  Bytes in;  // compressed; the first in_size bytes hold the blocks (not read at a place)
  std::size_t in_size = 0;
  std::uint64_t file_at = 0;  // read at a place: where the blocks begin
  std::vector<Block> blocks;
  Bytes out;
  std::size_t out_size = 0;
  std::exception_ptr error;  // a block that failed, after the out_size bytes of those before it
  // Blocks are numbered across runs, never twice, so that a thread late to
  // a run used again since can take none of its new blocks: this run's are
  // [first_block, first_block + blocks.size()).
  std::uint64_t first_block = 0;
  std::atomic<std::uint64_t> next_block{0};  // the next block to take
  std::atomic<std::size_t> blocks_done{0};
  bool inflated = false;  // guarded by the mutex
};

// What a thread that takes blocks of a run knows of it: their numbers.
struct RunBlocks {
  std::uint64_t first = 0, end = 0;
};

// ISA-L's state for one block inflated at once; a few tens of KB, so made
// once a thread.
using Decompressor = std::unique_ptr<inflate_state>;

Decompressor make_decompressor() { return Decompressor(new (std::nothrow) inflate_state); }

// One block with ISA-L's igzip, which inflates these blocks about twice as
// fast as libdeflate, its CRC-32 taken as it goes, from `bytes`, into its
// place in the run's buffer; false if it fails.
bool inflate_block(inflate_state* decompressor, Run& run, const Block& block, const unsigned char* bytes) {
  if (decompressor == nullptr) throw std::bad_alloc();  // none could be made
  inflate_state& state = *decompressor;
  isal_inflate_init(&state);
  state.next_in = const_cast<unsigned char*>(bytes) + kHeaderBytes;
  state.avail_in = static_cast<std::uint32_t>(block.size - kHeaderBytes - kTrailerBytes);
  state.next_out = run.out.data.get() + block.out_at;
  state.avail_out = block.inflated;
  state.crc_flag = ISAL_GZIP_NO_HDR;
  const int result = isal_inflate_stateless(&state);
  // The size is looked at again: read from the file a second time, it may
  // have changed since the run was cut.
  return result == ISAL_DECOMP_OK && state.block_state == ISAL_BLOCK_FINISH && state.avail_out == 0 &&
         le32(bytes + block.size - 4) == block.inflated &&
         state.crc == le32(bytes + block.size - kTrailerBytes);
}

}  // namespace

bool is_bgzf_end_block(const unsigned char* tail, std::size_t size) {
  static constexpr unsigned char kEnd[kEndBlockBytes] = {
      0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 0xff, 6, 0, 'B', 'C', 2, 0, 0x1b, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return size == sizeof kEnd && std::memcmp(tail, kEnd, sizeof kEnd) == 0;
}

struct BgzfInflater::Impl {
  ReadMore read_more;
  ReadAt read_at;  // instead of read_more, for a file read at any place
  std::atomic<std::uint64_t> compressed_read{0};
  std::unique_ptr<Run[]> runs;  // a ring: run n is runs[n % run_count]
  std::size_t run_count = 0;
  std::uint64_t blocks_cut = 0;  // the cutter's: blocks in the runs cut

  std::mutex mutex;
  std::condition_variable work, done, room;
  // Guarded by the mutex: runs [taken, cut) are cut and not yet given back
  // by the reader; the queue holds those no worker has taken.
  std::size_t cut = 0, taken = 0;
  std::deque<std::size_t> queue;
  bool cutting_ended = false;    // no more runs: the end, a failure, or a member that is not bgzip
  std::exception_ptr end_error;  // what ends the stream after the runs cut
  bool stop = false;

  // The cutter's own, then, once the cutting has ended, the reader's.
  Bytes carry;  // bytes read past the last run's blocks
  std::size_t carry_size = 0;
  bool read_ended = false;          // read_more gave its 0, or read_at at the end
  bool last_was_end = false;        // the last block cut is the end-of-file block
  std::vector<unsigned char> rest;  // from a member that is not bgzip on
  // Read at a place: where the next block begins, and as much of its
  // header as is read (all of it, or all there is).
  std::uint64_t next_at = 0;
  unsigned char head[kHeaderBytes];
  std::size_t head_size = 0;
  bool head_read = false;
  std::optional<std::uint64_t> rest_at;  // a member that is not bgzip begins here
  // The reader's own.
  bool holding = false;                // run `taken` is the one given out last
  std::optional<GzipInflater> serial;  // for the rest
  Decompressor own;                    // for the runs inflated here
  Bytes own_in;                        // a block's compressed bytes, read at a place
  std::unique_ptr<char[]> serial_out;

  std::thread cutter;
  // Started by the cutter; once it has ended, the reader's.
  std::vector<std::thread> workers;
  std::size_t wanted_workers = 0;

  Run& at(std::size_t n) { return runs[n % run_count]; }
  static RunBlocks blocks_of(const Run& run) {
    return {run.first_block, run.first_block + run.blocks.size()};
  }

  // Up to size bytes from `at` on, fewer only at the end of the file.
  std::size_t read_fully_at(unsigned char* to, std::size_t size, std::uint64_t at) const {
    std::size_t got = 0;
    while (got < size) {
      const std::size_t n = read_at(to + got, size - got, at + got);
      if (n == 0) break;
      got += n;
    }
    return got;
  }

  // Inflates blocks of `run` while any of `blocks` is left untaken, reading
  // each one's compressed bytes first when read at a place (into `in`,
  // kept from one block to the next): the reading shared out over the
  // threads that inflate. A failure stays with its block. True for the
  // thread that finished the run's last block, which must then tell it.
  bool take_blocks(inflate_state* decompressor, Run& run, RunBlocks blocks, Bytes& in) {
    for (;;) {
      std::uint64_t number = run.next_block.load(std::memory_order_relaxed);
      do {
        if (number >= blocks.end) return false;
      } while (!run.next_block.compare_exchange_weak(number, number + 1, std::memory_order_relaxed));
      Block& block = run.blocks[number - blocks.first];
      try {
        const unsigned char* bytes = nullptr;
        if (read_at) {
          in.reserve(block.size, 0);
          if (read_fully_at(in.data.get(), block.size, run.file_at + block.at) < block.size)
            throw std::runtime_error(kCorruptGzip);  // the file is shorter now
          bytes = in.data.get();
        } else {
          bytes = run.in.data.get() + block.at;
        }
        if (!inflate_block(decompressor, run, block, bytes)) throw std::runtime_error(kCorruptGzip);
      } catch (...) {
        block.error = std::current_exception();
      }
      // The last block done: the run is this thread's to tell (no other
      // thread touches it now).
      if (run.blocks_done.fetch_add(1, std::memory_order_acq_rel) + 1 == run.blocks.size()) {
        run.out_size = 0;
        for (const Block& each : run.blocks) {
          if (each.error) {
            run.error = each.error;
            break;
          }
          run.out_size += each.inflated;
        }
        return true;
      }
    }
  }

  void tell_inflated(Run& run) {
    {
      std::lock_guard lock(mutex);
      run.inflated = true;
    }
    done.notify_one();
  }

  void work_on() {
    const Decompressor decompressor = make_decompressor();
    Bytes in;
    for (;;) {
      Run* run = nullptr;
      RunBlocks blocks;
      {
        std::unique_lock lock(mutex);
        work.wait(lock, [this] { return stop || !queue.empty() || cutting_ended; });
        // Once every run is taken the workers end, one by one as they
        // come here, rather than all together at the end of the reading.
        if (stop || queue.empty()) break;
        run = &at(queue.front());
        queue.pop_front();
        blocks = blocks_of(*run);
      }
      if (take_blocks(decompressor.get(), *run, blocks, in)) tell_inflated(*run);
    }
  }

  // Fills `run` with whole blocks, from the bytes carried over and then
  // read; false when the cutting ends with it (its blocks, if any, are
  // still to be inflated), with the failure that ends the stream there.
  bool cut_run(Run& run, std::size_t n, std::exception_ptr& error) {
    run.blocks.clear();
    run.error = nullptr;
    run.out_size = 0;
    run.in.reserve(carry_size + kReadBytes, 0);
    if (carry_size > 0) std::memcpy(run.in.data.get(), carry.data.get(), carry_size);
    run.in_size = carry_size;
    carry_size = 0;
    const std::size_t aim = std::min(kRunBytes, kFirstRunBytes << std::min<std::size_t>(n, 8));
    std::size_t parsed = 0, inflated = 0;
    const auto corrupt = [&error] {
      error = std::make_exception_ptr(std::runtime_error(kCorruptGzip));
      return false;
    };
    // At most a run's worth of compressed bytes too, however little they inflate to.
    while (inflated < aim && parsed < kRunBytes) {
      const std::size_t left = run.in_size - parsed;
      const unsigned char* head = run.in.data.get() + parsed;
      const Head kind = left == 0 ? Head::partial : look(head, left);
      if (kind == Head::not_gzip) return corrupt();
      if (kind == Head::other_gzip) {
        rest.assign(head, head + left);
        return false;
      }
      if (kind == Head::bgzf) {
        const std::size_t size = le16(head + 16) + std::size_t{1};
        if (size < kHeaderBytes + kTrailerBytes) return corrupt();
        if (size <= left) {
          const std::uint32_t block_inflated = le32(head + size - 4);
          if (block_inflated > kMostInflated) return corrupt();
          run.blocks.push_back({parsed, size, block_inflated, 0, nullptr});
          last_was_end = is_bgzf_end_block(head, size);
          parsed += size;
          inflated += block_inflated;
          continue;
        }
      }
      // A block not yet whole: more bytes, or the stream ends here.
      if (read_ended) {
        if (left > 0) return corrupt();
        // Cut short at a block's end.
        if (!last_was_end) error = std::make_exception_ptr(std::runtime_error(kNoBgzfEndBlock));
        return false;
      }
      run.in.reserve(run.in_size + kReadBytes, run.in_size);
      try {
        const std::size_t got = read_more(run.in.data.get() + run.in_size, kReadBytes);
        run.in_size += got;
        compressed_read += got;
        read_ended = got == 0;
      } catch (...) {
        error = std::current_exception();
        return false;
      }
    }
    carry_size = run.in_size - parsed;
    carry.reserve(carry_size, 0);
    if (carry_size > 0) std::memcpy(carry.data.get(), run.in.data.get() + parsed, carry_size);
    return true;
  }

  // As cut_run, for a file read at a place: the blocks are found from their
  // headers and trailers alone (the trailer of one and the header of the
  // next read at once); their bytes are read by whoever inflates them.
  bool cut_run_at(Run& run, std::size_t n, std::exception_ptr& error) {
    run.blocks.clear();
    run.error = nullptr;
    run.out_size = 0;
    run.in_size = 0;
    run.file_at = next_at;
    const std::size_t aim = std::min(kRunBytes, kFirstRunBytes << std::min<std::size_t>(n, 8));
    std::size_t inflated = 0;
    const auto corrupt = [&error] {
      error = std::make_exception_ptr(std::runtime_error(kCorruptGzip));
      return false;
    };
    try {
      if (!head_read) {
        head_size = read_fully_at(head, kHeaderBytes, next_at);
        head_read = true;
      }
      while (inflated < aim && run.in_size < kRunBytes) {
        if (head_size == 0) {
          read_ended = true;
          if (!last_was_end) error = std::make_exception_ptr(std::runtime_error(kNoBgzfEndBlock));
          return false;
        }
        const Head kind = look(head, head_size);
        if (kind == Head::other_gzip) {
          rest_at = next_at;
          return false;
        }
        // What is not gzip, or a header the file ends in.
        if (kind != Head::bgzf) return corrupt();
        const std::size_t size = le16(head + 16) + std::size_t{1};
        if (size < kHeaderBytes + kTrailerBytes) return corrupt();
        unsigned char edge[kTrailerBytes + kHeaderBytes];
        const std::size_t got = read_fully_at(edge, sizeof edge, next_at + size - kTrailerBytes);
        if (got < kTrailerBytes) return corrupt();
        const std::uint32_t block_inflated = le32(edge + 4);
        if (block_inflated > kMostInflated) return corrupt();
        run.blocks.push_back(
            {static_cast<std::size_t>(next_at - run.file_at), size, block_inflated, 0, nullptr});
        // Only an empty block can be the end-of-file block; its few bytes are read whole.
        last_was_end = false;
        if (block_inflated == 0 && size == kEndBlockBytes) {
          unsigned char whole[kEndBlockBytes];
          last_was_end = read_fully_at(whole, sizeof whole, next_at) == sizeof whole &&
                         is_bgzf_end_block(whole, sizeof whole);
        }
        next_at += size;
        run.in_size += size;
        compressed_read = next_at;
        inflated += block_inflated;
        head_size = got - kTrailerBytes;
        std::memcpy(head, edge + kTrailerBytes, head_size);
      }
    } catch (...) {
      error = std::current_exception();
      return false;
    }
    return true;
  }

  void cut_on() {
    for (std::size_t n = 0;; ++n) {
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return stop || n - taken < run_count; });
        if (stop) return;
      }
      Run& run = at(n);
      std::exception_ptr error;
      bool more = false;
      try {
        more = read_at ? cut_run_at(run, n, error) : cut_run(run, n, error);
        std::size_t inflated = 0;
        for (Block& block : run.blocks) {
          block.out_at = inflated;
          block.error = nullptr;
          inflated += block.inflated;
        }
        run.out.reserve(inflated + 1, 0);
        run.first_block = blocks_cut;
        blocks_cut += run.blocks.size();
        run.next_block.store(run.first_block, std::memory_order_relaxed);
        run.blocks_done.store(0, std::memory_order_relaxed);
      } catch (...) {  // no memory for the run
        error = std::current_exception();
        more = false;
        run.blocks.clear();
      }
      {
        std::lock_guard lock(mutex);
        if (!run.blocks.empty()) {
          run.inflated = false;
          queue.push_back(n);
          cut = n + 1;
        }
        if (!more) {
          cutting_ended = true;
          end_error = error;
        }
      }
      if (!run.blocks.empty()) {
        work.notify_one();
        done.notify_one();  // the reader inflates it if no worker does
      }
      if (!more) {
        done.notify_one();
        work.notify_all();
        return;
      }
      start_worker();
    }
  }

  // One more worker, up to those wanted: started here, a run at a time,
  // rather than all before the first run, which held the first bytes back
  // by a few milliseconds. One that cannot be started leaves its runs to
  // the others, and the reader inflates a run no worker has begun.
  void start_worker() {
    if (workers.size() >= wanted_workers) return;
    try {
      workers.emplace_back([this] { work_on(); });
    } catch (const std::system_error&) {
      wanted_workers = 0;
    }
  }

  std::string_view next() {
    for (;;) {
      if (serial) {
        const std::size_t got = serial->read(serial_out.get(), kRunBytes);
        return {serial_out.get(), got};
      }
      std::unique_lock lock(mutex);
      if (holding) {
        Run& run = at(taken);
        if (run.error) std::rethrow_exception(run.error);
        holding = false;
        ++taken;
        room.notify_one();
      }
      // The run due next, if not yet inflated, is inflated here too: the
      // blocks no worker has taken (all of them if none has taken the run,
      // or none is there yet). On a machine whose every core is busy the
      // workers wait for one, while this thread, which would wait for
      // them, has its own; it then waits only for the blocks in hand.
      for (bool helped = false;;) {
        if (taken < cut && !helped && !at(taken).inflated) {
          helped = true;
          if (!queue.empty() && queue.front() == taken) queue.pop_front();
          Run& run = at(taken);
          const RunBlocks blocks = blocks_of(run);
          lock.unlock();
          if (!own) own = make_decompressor();
          const bool last = take_blocks(own.get(), run, blocks, own_in);
          lock.lock();
          if (last) run.inflated = true;
        }
        if (taken < cut ? at(taken).inflated : cutting_ended) break;
        done.wait(lock);
      }
      if (taken == cut) {
        if (end_error) std::rethrow_exception(end_error);
        if (rest.empty() && !rest_at) return {};
        lock.unlock();
        // The rest is an ordinary gzip stream: the bytes read of it, then the others.
        serial_out.reset(new char[kRunBytes]);
        serial.emplace([this, given = std::size_t{0}](void* buffer, std::size_t size) mutable {
          if (rest_at) {
            const std::size_t got = read_at(buffer, size, *rest_at);
            *rest_at += got;
            compressed_read += got;
            return got;
          }
          if (given < rest.size()) {
            const std::size_t n = std::min(size, rest.size() - given);
            std::memcpy(buffer, rest.data() + given, n);
            given += n;
            return n;
          }
          if (read_ended) return std::size_t{0};
          const std::size_t got = read_more(buffer, size);
          compressed_read += got;
          read_ended = got == 0;
          return got;
        });
        continue;
      }
      holding = true;
      const Run& run = at(taken);
      if (run.out_size > 0) return {reinterpret_cast<const char*>(run.out.data.get()), run.out_size};
    }
  }
};

BgzfInflater::BgzfInflater(ReadMore read_more, unsigned threads) : impl_(std::make_unique<Impl>()) {
  impl_->read_more = std::move(read_more);
  start(threads);
}

BgzfInflater::BgzfInflater(ReadAt read_at, unsigned threads) : impl_(std::make_unique<Impl>()) {
  impl_->read_at = std::move(read_at);
  start(threads);
}

void BgzfInflater::start(unsigned threads) {
  Impl& s = *impl_;
  const unsigned workers = std::clamp(threads, 1u, kMostWorkers);
  s.run_count = std::max(workers, kLeastRuns);
  s.runs = std::make_unique<Run[]>(s.run_count);
  s.wanted_workers = workers;
  s.workers.reserve(workers);
  s.cutter = std::thread([&s] { s.cut_on(); });
}

void BgzfInflater::stop_threads() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    s.stop = true;
  }
  s.work.notify_all();
  s.room.notify_all();
  if (s.cutter.joinable()) s.cutter.join();
  for (std::thread& worker : s.workers) worker.join();
  s.workers.clear();
}

BgzfInflater::~BgzfInflater() { stop_threads(); }

std::string_view BgzfInflater::view() { return impl_->next(); }

std::uint64_t BgzfInflater::compressed_read() const { return impl_->compressed_read; }

}  // namespace zelmor::cli
