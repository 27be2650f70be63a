#include "scan/fast_scan.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/char_class.h"
#include "input/motif_reader.h"
#include "input/sequence_window.h"

namespace zelmor {

namespace {

constexpr int kLanes = 64;
constexpr int kMaxPlaces = static_cast<int>(kMaxPatternLetters);
// A comparison at index q looks at the characters q to q + 19.
constexpr std::size_t kLookahead = kMaxPlaces - 1;
// Below this many blocks of 64 positions a further thread costs more than it saves.
constexpr std::size_t kMinBlocksPerThread = 128;

// Which of a block's position masks a pattern letter matches. Pattern codes
// are 0 (another letter: never), one nucleotide, or kPatternN, which holds
// kInside and so matches every character that entered the window.
enum MaskIndex : std::uint8_t { kNever, kMaskA, kMaskC, kMaskG, kMaskT, kMaskInside, kMaskCount };

std::uint8_t mask_index(unsigned char letter) {
  const std::uint8_t code = pattern_code(letter);
  if (code & kInside) return kMaskInside;
  switch (code) {
    case kNucA: return kMaskA;
    case kNucC: return kMaskC;
    case kNucG: return kMaskG;
    case kNucT: return kMaskT;
    default: return kNever;
  }
}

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

// The patterns laid out for the kernel: kMaxPlaces mask indexes per record.
struct PatternSet {
  std::vector<std::uint8_t> masks;
  std::vector<std::uint8_t> lengths;
  int longest = 0;

  explicit PatternSet(const std::vector<Record>& records) {
    masks.assign(records.size() * kMaxPlaces, kNever);
    for (const Record& r : records) {
      const std::size_t m = lengths.size();
      for (std::size_t j = 0; j < r.pattern.size(); ++j)
        masks[m * kMaxPlaces + j] = mask_index(static_cast<unsigned char>(r.pattern[j]));
      lengths.push_back(static_cast<std::uint8_t>(r.pattern.size()));
      longest = std::max(longest, static_cast<int>(r.pattern.size()));
    }
  }
  std::size_t size() const { return lengths.size(); }
};

// One 64-character word of the batch per mask: bit t is set when character
// base + t is that nucleotide, or (kMaskInside) lies inside the sequence.
// kNever stays 0.
using MaskWord = std::array<std::uint64_t, kMaskCount>;

MaskWord build_word(const unsigned char* chars, std::size_t available, std::size_t base) {
  MaskWord w{};
  const std::size_t end = std::min(available, base + kLanes);
  for (std::size_t i = base; i < end; ++i) {
    const std::uint8_t code = window_code(chars[i]);
    const std::uint64_t bit = std::uint64_t{1} << (i - base);
    if (code & kNucA) w[kMaskA] |= bit;
    if (code & kNucC) w[kMaskC] |= bit;
    if (code & kNucG) w[kMaskG] |= bit;
    if (code & kNucT) w[kMaskT] |= bit;
    if (code & kInside) w[kMaskInside] |= bit;
  }
  return w;
}

// Bit-sliced saturating mismatch counters over 64 positions at once: lanes
// of `dead` and lanes whose count exceeds Limit drop out; the result holds
// the lanes where the pattern matches. Stops once every lane has dropped out.
template <int Limit>
std::uint64_t matching_lanes(const std::uint64_t (*place)[kMaskCount], const std::uint8_t* masks, int n,
                             std::uint64_t dead) {
  static_assert(Limit == 1 || Limit == 2);
  std::uint64_t at_least_1 = 0;
  std::uint64_t at_least_2 = 0;
  std::uint64_t over = dead;
  for (int j = 0; j < n; ++j) {
    const std::uint64_t miss = ~place[j][masks[j]];
    if constexpr (Limit == 2) {
      over |= at_least_2 & miss;
      at_least_2 |= at_least_1 & miss;
    } else {
      over |= at_least_1 & miss;
    }
    at_least_1 |= miss;
    if (over == ~std::uint64_t{0}) return 0;
  }
  return ~over;
}

// One batch: characters of global indexes start .. start + chars.size() - 1,
// of which the first `count` are positions to compare (the rest is the
// look-ahead of the last comparisons, or nothing past the end).
struct Batch {
  const unsigned char* chars;
  std::size_t available;
  std::size_t count;
  std::int64_t start;
};

// Scans blocks [first_block, end_block) of the batch and appends their sites,
// in position order, then motif-file order, to out. Index 0 of the sequence
// (position 1) is left to the reference comparisons.
template <int Limit>
void scan_blocks(const Batch& batch, const PatternSet& patterns, std::size_t first_block,
                 std::size_t end_block, std::vector<Hit>& out) {
  std::uint64_t place[kMaxPlaces][kMaskCount];
  std::vector<std::pair<std::uint32_t, std::uint64_t>> found;  // record, matching lanes
  MaskWord next = build_word(batch.chars, batch.available, first_block * kLanes);
  for (std::size_t block = first_block; block < end_block; ++block) {
    const std::size_t base = block * kLanes;
    const MaskWord cur = next;
    next = build_word(batch.chars, batch.available, base + kLanes);
    for (int j = 0; j < patterns.longest; ++j) {
      for (int m = 0; m < kMaskCount; ++m)
        place[j][m] = j == 0 ? cur[m] : (cur[m] >> j) | (next[m] << (kLanes - j));
    }

    std::uint64_t dead = 0;
    if (batch.count - base < kLanes) dead = ~std::uint64_t{0} << (batch.count - base);
    if (batch.start == 0 && block == 0) dead |= 1;

    found.clear();
    for (std::size_t r = 0; r < patterns.size(); ++r) {
      const std::uint64_t lanes = matching_lanes<Limit>(place, &patterns.masks[r * kMaxPlaces],
                                                        patterns.lengths[r], dead);
      if (lanes) found.emplace_back(static_cast<std::uint32_t>(r), lanes);
    }
    if (found.empty()) continue;

    // Counting sort over the 64 lanes: position order, records in file order within one.
    std::array<std::size_t, kLanes + 1> slot{};
    for (const auto& f : found) {
      for (std::uint64_t lanes = f.second; lanes; lanes &= lanes - 1)
        ++slot[static_cast<std::size_t>(__builtin_ctzll(lanes)) + 1];
    }
    for (int t = 0; t < kLanes; ++t) slot[t + 1] += slot[t];
    const std::size_t first = out.size();
    out.resize(first + slot[kLanes]);
    const std::int64_t position0 = batch.start + static_cast<std::int64_t>(base) + 1;
    for (const auto& f : found) {
      for (std::uint64_t lanes = f.second; lanes; lanes &= lanes - 1) {
        const int t = __builtin_ctzll(lanes);
        out[first + slot[t]++] = Hit{position0 + t, f.first};
      }
    }
  }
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

template <int Limit>
void scan_batch(const Batch& batch, const PatternSet& patterns, unsigned threads_wanted,
                std::vector<Hit>& hits) {
  const std::size_t blocks = (batch.count + kLanes - 1) / kLanes;
  std::size_t threads = threads_wanted;
  if (threads == 0)
    threads = std::min<std::size_t>(available_threads(), std::max<std::size_t>(1, blocks / kMinBlocksPerThread));
  threads = std::max<std::size_t>(1, std::min(threads, blocks));

  if (threads == 1) {
    scan_blocks<Limit>(batch, patterns, 0, blocks, hits);
    return;
  }
  std::vector<std::vector<Hit>> parts(threads);
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  auto bounds = [&](std::size_t i) { return blocks * i / threads; };
  for (std::size_t i = 1; i < threads; ++i) {
    workers.emplace_back([&, i] { scan_blocks<Limit>(batch, patterns, bounds(i), bounds(i + 1), parts[i]); });
  }
  scan_blocks<Limit>(batch, patterns, 0, bounds(1), hits);
  for (std::size_t i = 1; i < threads; ++i) {
    workers[i - 1].join();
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
  const PatternSet patterns(records);
  scan_position_one(records, window, mismatch_limit, result.table);

  const std::size_t batch_size =
      std::max<std::size_t>(kLanes, (options.batch_positions + kLanes - 1) / kLanes * kLanes);
  // The characters as the window takes them: the first fill, then every letter.
  std::vector<unsigned char> chars(window.place.begin(), window.place.begin() + window.size);
  bool ended = window.ended_in_fill;
  SequenceWindow scratch;
  std::int64_t start = 0;
  for (;;) {
    chars.reserve(batch_size + kLookahead);
    while (!ended && chars.size() < batch_size + kLookahead) {
      if (next_nucleotide(scratch, sequence) == 1)
        ended = true;
      else
        chars.push_back(static_cast<unsigned char>(scratch.place[kWindowPlaces - 1]));
    }
    const std::size_t count = ended ? chars.size() : batch_size;
    if (!records.empty()) {
      const Batch batch{chars.data(), chars.size(), count, start};
      if (mismatch_limit == 1)
        scan_batch<1>(batch, patterns, options.threads, result.table.hits);
      else
        scan_batch<2>(batch, patterns, options.threads, result.table.hits);
    }
    if (ended) {
      result.final_position = start + static_cast<std::int64_t>(chars.size()) + 1;
      return result;
    }
    chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(count));
    start += static_cast<std::int64_t>(count);
  }
}

}  // namespace zelmor
