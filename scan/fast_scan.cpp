#include "scan/fast_scan.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "input/char_class.h"
#include "input/motif_reader.h"
#include "input/sequence_window.h"

namespace zelmor {

namespace {

constexpr int kMaxPlaces = static_cast<int>(kMaxPatternLetters);
// A comparison at index q looks at the characters q to q + 19.
constexpr std::size_t kLookahead = kMaxPlaces - 1;
// Fewer positions than this per thread cost more to hand over than they take.
constexpr std::size_t kMinPositionsPerThread = 16384;

// What a pattern letter can tell apart in the window: the four nucleotides,
// any other character that entered the window (N, other letters, any byte
// among the first 21) and a place past the end of the sequence. Each class
// stands for one window code.
// Two spare classes make a place's row of the motif tables 8 entries long.
enum WindowClass : std::uint8_t { kClassA, kClassC, kClassG, kClassT, kClassOther, kClassOutside, kClassCount = 8 };
constexpr std::array<std::uint8_t, kClassCount> kClassCode = {
    kInside | kNucA, kInside | kNucC, kInside | kNucG, kInside | kNucT, kInside, 0, 0xff, 0xff};

constexpr std::uint8_t class_of_code(std::uint8_t code) {
  for (std::uint8_t c = 0; c <= kClassOutside; ++c)
    if (kClassCode[c] == code) return c;
  return kClassCount;
}

constexpr std::array<std::uint8_t, 256> make_class_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = class_of_code(window_code(static_cast<unsigned char>(c)));
  return t;
}

constexpr std::array<std::uint8_t, 256> kClassTable = make_class_table();

constexpr bool every_byte_has_its_class() {
  for (int c = 0; c < 256; ++c)
    if (kClassTable[static_cast<std::size_t>(c)] == kClassCount) return false;
  return true;
}
static_assert(every_byte_has_its_class(), "a window code without a class would compare wrongly");

struct Record {
  std::string name;
  std::string pattern;
};

// The records as one pass of the reference reads them: up to the first read
// that yields 0.
std::vector<Record> read_records(TextReader& motifs) {
  std::vector<Record> records;
  Record r;
  int mismatch_counter = 0;
  for (;;) {
    r.name.clear();
    r.pattern.clear();
    if (read_motif_record(motifs, r.name, r.pattern, mismatch_counter) == 0) break;
    records.push_back(r);
  }
  motifs.rewind();
  return records;
}

// Words x 64 one-bit lanes, one lane per motif record. The alignment is
// spelled out: without it the compiler would align the type to 16 bytes in
// the portable code and expect 32 in the AVX2 code that reads the same data.
template <int Words>
struct LaneVectorOf {
  typedef std::uint64_t type __attribute__((vector_size(8 * Words), aligned(8 * Words)));
};
template <int Words>
using LaneVector = typename LaneVectorOf<Words>::type;

// The records bit-sliced, Words x 64 records to a chunk: miss[j][class] has
// the lane of a record set when its pattern letter j does not match a window
// character of that class; a pattern shorter than j + 1 letters has no place
// j to compare and never misses there.
template <int Words>
struct MotifChunk {
  using V = LaneVector<Words>;
  static constexpr int kRecords = 64 * Words;
  V miss[kMaxPlaces][kClassCount];
  V padding;  // lanes past the last record
  int places = 0;
  std::uint32_t first_record = 0;
};

template <int Words>
std::vector<MotifChunk<Words>> make_chunks(const std::vector<Record>& records) {
  using Chunk = MotifChunk<Words>;
  std::vector<Chunk> chunks((records.size() + Chunk::kRecords - 1) / Chunk::kRecords);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    Chunk& chunk = chunks[c];
    chunk = Chunk{};
    chunk.first_record = static_cast<std::uint32_t>(c * Chunk::kRecords);
    for (int lane = 0; lane < Chunk::kRecords; ++lane) {
      const std::size_t r = chunk.first_record + static_cast<std::size_t>(lane);
      const std::uint64_t bit = std::uint64_t{1} << (lane % 64);
      if (r >= records.size()) {
        chunk.padding[lane / 64] |= bit;
        continue;
      }
      const std::string& pattern = records[r].pattern;
      const int n = static_cast<int>(pattern.size());
      chunk.places = std::max(chunk.places, n);
      for (int j = 0; j < n; ++j) {
        const std::uint8_t code = pattern_code(static_cast<unsigned char>(pattern[static_cast<std::size_t>(j)]));
        for (int cls = 0; cls < kClassCount; ++cls) {
          if ((code & kClassCode[cls]) == 0) chunk.miss[j][cls][lane / 64] |= bit;
        }
      }
    }
  }
  return chunks;
}

// Bit-sliced saturating mismatch counters for the records of `Count` chunks
// at one position: a lane of `over` is set where the count exceeds Limit (or
// the lane holds no record). The chunks share the loads of the window.
template <int Limit, int Words, int Count>
[[gnu::always_inline]] inline void count_chunks(const std::uint8_t* window, const MotifChunk<Words>* chunks,
                                                int places, LaneVector<Words> (&over)[Count]) {
  static_assert(Limit == 1 || Limit == 2);
  using V = LaneVector<Words>;
  V at_least_1[Count] = {};
  V at_least_2[Count] = {};
  for (int c = 0; c < Count; ++c) over[c] = chunks[c].padding;
  for (int j = 0; j < places; ++j) {
    const std::uint8_t cls = window[j];
    for (int c = 0; c < Count; ++c) {
      const V miss = chunks[c].miss[j][cls];
      if constexpr (Limit == 2) {
        over[c] |= at_least_2[c] & miss;
        at_least_2[c] |= at_least_1[c] & miss;
      } else {
        over[c] |= at_least_1[c] & miss;
      }
      at_least_1[c] |= miss;
    }
  }
}

template <int Words>
[[gnu::always_inline]] inline void add_sites(std::int64_t position, std::uint32_t first_record,
                                             const LaneVector<Words>& over, std::vector<Hit>& out) {
  for (int w = 0; w < Words; ++w) {
    for (std::uint64_t lanes = ~over[w]; lanes; lanes &= lanes - 1)
      out.push_back(Hit{position, first_record + static_cast<std::uint32_t>(w * 64 + __builtin_ctzll(lanes))});
  }
}

// Positions [first, end) of a batch whose window classes are `classes`
// (kLookahead more than the positions, kClassOutside past the end): every
// record at once per position, bit-sliced saturating mismatch counters over
// the record lanes, two chunks at a time. Sites come out in position order,
// then record order.
template <int Limit, int Words>
[[gnu::always_inline]] inline void scan_positions(const std::uint8_t* classes, std::int64_t start,
                                                  std::size_t first, std::size_t end,
                                                  const std::vector<MotifChunk<Words>>& chunks,
                                                  std::vector<Hit>& out) {
  using V = LaneVector<Words>;
  const std::size_t pairs = chunks.size() / 2;
  for (std::size_t q = first; q < end; ++q) {
    const std::uint8_t* window = classes + q;
    const std::int64_t position = start + static_cast<std::int64_t>(q) + 1;
    for (std::size_t p = 0; p < pairs; ++p) {
      const MotifChunk<Words>* pair = &chunks[2 * p];
      V over[2];
      count_chunks<Limit, Words, 2>(window, pair, std::max(pair[0].places, pair[1].places), over);
      add_sites<Words>(position, pair[0].first_record, over[0], out);
      add_sites<Words>(position, pair[1].first_record, over[1], out);
    }
    if (chunks.size() % 2) {
      const MotifChunk<Words>& last = chunks.back();
      V over[1];
      count_chunks<Limit, Words, 1>(window, &last, last.places, over);
      add_sites<Words>(position, last.first_record, over[0], out);
    }
  }
}

template <int Limit, int Words>
void scan_range_portable(const std::uint8_t* classes, std::int64_t start, std::size_t first, std::size_t end,
                         const std::vector<MotifChunk<Words>>& chunks, std::vector<Hit>& out) {
  scan_positions<Limit, Words>(classes, start, first, end, chunks, out);
}

#if defined(__x86_64__) || defined(__i386__)
// The same code compiled for AVX2, taken where the processor has it.
template <int Limit, int Words>
[[gnu::target("avx2")]] void scan_range_avx2(const std::uint8_t* classes, std::int64_t start, std::size_t first,
                                             std::size_t end, const std::vector<MotifChunk<Words>>& chunks,
                                             std::vector<Hit>& out) {
  scan_positions<Limit, Words>(classes, start, first, end, chunks, out);
}

bool has_avx2() { return __builtin_cpu_supports("avx2"); }
#endif

template <int Limit, int Words>
void scan_range(const std::uint8_t* classes, std::int64_t start, std::size_t first, std::size_t end,
                const std::vector<MotifChunk<Words>>& chunks, bool avx2, std::vector<Hit>& out) {
#if defined(__x86_64__) || defined(__i386__)
  if (avx2 && has_avx2()) return scan_range_avx2<Limit, Words>(classes, start, first, end, chunks, out);
#endif
  scan_range_portable<Limit, Words>(classes, start, first, end, chunks, out);
}

unsigned available_threads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

// Makes room for `more` further sites. A table that regrows copies itself and
// touches fresh memory each time, which for millions of sites costs as much
// as the comparisons; room reserved but never filled costs no memory. Large
// tables ask for huge pages, so that filling them takes few page faults.
void make_room(std::vector<Hit>& hits, std::size_t more) {
  const std::size_t needed = hits.size() + more;
  if (needed <= hits.capacity()) return;
  try {
    hits.reserve(std::max(needed, hits.capacity() + hits.capacity() / 2));
  } catch (const std::exception&) {
    return;  // an estimate too large to reserve: the table grows as it fills
  }
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(hits.data() + hits.size()) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(hits.data() + hits.capacity()) & ~(kPage - 1);
  if (end > begin + (std::uintptr_t{2} << 20))
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only a hint
}

// Sites expected in positions [first, end): a stretch at the start of the
// range is scanned and the count scaled up, with a margin.
template <int Limit, int Words>
std::size_t expected_sites(const std::uint8_t* classes, std::int64_t start, std::size_t first, std::size_t end,
                           const std::vector<MotifChunk<Words>>& chunks, bool avx2) {
  constexpr std::size_t kSample = 2048;
  const std::size_t positions = end - first;
  if (positions <= 4 * kSample) return 0;
  std::vector<Hit> sample;
  scan_range<Limit, Words>(classes, start, first, first + kSample, chunks, avx2, sample);
  return sample.size() * (positions / kSample) * 5 / 4 + 1024;
}

// One batch of positions [first, end), split into consecutive ranges, one per
// thread; the ranges' sites are appended in order.
template <int Limit, int Words>
void scan_batch(const std::uint8_t* classes, std::int64_t start, std::size_t first, std::size_t end,
                const std::vector<MotifChunk<Words>>& chunks, const FastScanOptions& options,
                std::vector<Hit>& hits) {
  const std::size_t positions = end - first;
  const bool avx2 = options.use_avx2;
  std::size_t threads = options.threads;
  if (threads == 0)
    threads = std::min<std::size_t>(available_threads(), std::max<std::size_t>(1, positions / kMinPositionsPerThread));
  threads = std::max<std::size_t>(1, std::min(threads, positions));

  const std::size_t expected = expected_sites<Limit, Words>(classes, start, first, end, chunks, avx2);
  auto bound = [&](std::size_t i) { return first + positions * i / threads; };
  if (threads == 1) {
    make_room(hits, expected);
    scan_range<Limit, Words>(classes, start, first, end, chunks, avx2, hits);
    return;
  }
  std::vector<std::vector<Hit>> parts(threads);
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (std::size_t i = 1; i < threads; ++i) {
    workers.emplace_back([&, i] {
      make_room(parts[i], expected / threads);
      scan_range<Limit, Words>(classes, start, bound(i), bound(i + 1), chunks, avx2, parts[i]);
    });
  }
  make_room(hits, expected);
  scan_range<Limit, Words>(classes, start, first, bound(1), chunks, avx2, hits);
  for (std::size_t i = 1; i < threads; ++i) {
    workers[i - 1].join();
    make_room(hits, parts[i].size());
    hits.insert(hits.end(), parts[i].begin(), parts[i].end());
    std::vector<Hit>().swap(parts[i]);
  }
}

// Position 1 as the reference compares it: per record the overhangs, largest
// first, then the ordinary comparison.
void scan_position_one(const std::vector<Record>& records, const SequenceWindow& window, int limit,
                       HitTable& table) {
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string& pattern = records[r].pattern;
    const int n = static_cast<int>(pattern.size());
    const auto name = static_cast<std::uint32_t>(r);
    for (int k = limit; k >= 1; --k) {
      if (count_overhang_mismatches(n, pattern, window, limit, k) <= limit) add_hit(table, 1, name);
    }
    if (count_mismatches(n, pattern, window, limit) <= limit) add_hit(table, 1, name);
  }
}

// Streams the window classes of the sequence in batches and scans positions
// 2 onwards. Returns the number of characters that entered the window.
template <int Limit, int Words>
std::int64_t scan_sequence(const SequenceWindow& window, TextReader& sequence, const std::vector<Record>& records,
                           const FastScanOptions& options, HitTable& table) {
  const std::vector<MotifChunk<Words>> chunks = make_chunks<Words>(records);
  const std::size_t batch_size = std::max<std::size_t>(1, options.batch_positions);
  // The characters as the window takes them: the first fill, then every letter.
  std::vector<std::uint8_t> classes;
  classes.reserve(batch_size + 2 * kLookahead);
  for (int i = 0; i < window.size; ++i)
    classes.push_back(kClassTable[static_cast<unsigned char>(window.place[static_cast<std::size_t>(i)])]);
  bool ended = window.ended_in_fill;
  SequenceWindow scratch;
  std::int64_t start = 0;  // index of classes[0] in the sequence
  for (;;) {
    while (!ended && classes.size() < batch_size + kLookahead) {
      if (next_nucleotide(scratch, sequence) == 1)
        ended = true;
      else
        classes.push_back(kClassTable[static_cast<unsigned char>(scratch.place[kWindowPlaces - 1])]);
    }
    const std::size_t available = classes.size();
    const std::size_t count = ended ? available : batch_size;
    // Past the end of the sequence; a batch shorter than the first fill keeps all of it.
    if (classes.size() < count + kLookahead) classes.resize(count + kLookahead, kClassOutside);
    if (!chunks.empty()) {
      // Index 0 is position 1, already compared with its overhangs.
      const std::size_t first = start == 0 ? 1 : 0;
      if (first < count) scan_batch<Limit, Words>(classes.data(), start, first, count, chunks, options, table.hits);
    }
    if (ended) return start + static_cast<std::int64_t>(available);
    classes.erase(classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(count));
    start += static_cast<std::int64_t>(count);
  }
}

template <int Limit>
std::int64_t scan_sequence_for(const SequenceWindow& window, TextReader& sequence, const std::vector<Record>& records,
                               const FastScanOptions& options, HitTable& table) {
  // Narrow chunks for few records: every position pays for a whole chunk.
  if (records.size() <= 64) return scan_sequence<Limit, 1>(window, sequence, records, options, table);
  if (records.size() <= 128) return scan_sequence<Limit, 2>(window, sequence, records, options, table);
  return scan_sequence<Limit, 4>(window, sequence, records, options, table);
}

}  // namespace

ScanResult scan_fast(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                     const FastScanOptions& options) {
  if (mismatch_limit != 1 && mismatch_limit != 2) return scan_reference(motifs, sequence, mismatch_limit);

  ScanResult result;
  SequenceWindow window;
  fill_window(window, sequence);
  if (window.empty()) return result;

  const std::vector<Record> records = read_records(motifs);
  for (const Record& r : records) result.table.names.push_back(r.name);
  scan_position_one(records, window, mismatch_limit, result.table);

  const std::int64_t length =
      mismatch_limit == 1 ? scan_sequence_for<1>(window, sequence, records, options, result.table)
                          : scan_sequence_for<2>(window, sequence, records, options, result.table);
  result.final_position = length + 1;
  return result;
}

}  // namespace zelmor
