#include "scan/fast_scan.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "input/motif_reader.h"
#include "input/sequence_window.h"
#include "scan/kernel.h"
#include "scan/kernel_dispatch.h"
#include "parallel/tasks.h"
#include "scan/window_compare.h"

namespace zelmor {

namespace {

// A comparison at index q looks at the characters q to q + 19.
constexpr std::size_t kLookahead = kMaxPatternLetters - 1;
// Fewer positions than this per thread cost more to hand over than they take.
constexpr std::size_t kMinPositionsPerThread = 16384;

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

// Makes room for `more` further sites. A table that regrows copies itself and
// touches fresh memory each time, which for millions of sites costs as much
// as the comparisons; room reserved but never filled costs no memory. Large
// tables ask for huge pages, so that filling them takes few page faults.
template <typename Site>
void make_room(std::vector<Site>& sites, std::size_t more) {
  const std::size_t needed = sites.size() + more;
  if (needed <= sites.capacity()) return;
  try {
    sites.reserve(std::max(needed, sites.capacity() + sites.capacity() / 2));
  } catch (const std::exception&) {
    return;  // an estimate too large to reserve: the table grows as it fills
  }
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(sites.data() + sites.size()) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(sites.data() + sites.capacity()) & ~(kPage - 1);
  if (end > begin + (std::uintptr_t{2} << 20))
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only a hint
}

// Sites expected in `positions` starts: a stretch at the start is scanned
// and the count scaled up, with a margin.
std::size_t expected_sites(const SiteKernel& kernel, const std::uint8_t* places, std::size_t positions,
                           std::vector<KernelSite>& scratch) {
  constexpr std::size_t kSample = 2048;
  if (positions <= 4 * kSample) return 0;
  scratch.clear();
  kernel.scan(places, kSample, scratch);
  return scratch.size() * (positions / kSample) * 5 / 4 + 1024;
}

// The window classes of one batch, scanned on several threads, each taking
// a consecutive range of starts; the ranges' sites are appended in order.
class BatchScanner {
 public:
  BatchScanner(const SiteKernel& kernel, const FastScanOptions& options) : kernel_(kernel), options_(options) {}

  // Starts [first, end) of `places`, index 0 being position `start` + 1.
  void scan(const std::uint8_t* places, std::int64_t start, std::size_t first, std::size_t end,
            std::vector<Hit>& hits) {
    const std::size_t positions = end - first;
    std::size_t threads = options_.threads;
    if (threads == 0)
      threads = std::min<std::size_t>(available_threads(), std::max<std::size_t>(1, positions / kMinPositionsPerThread));
    threads = std::max<std::size_t>(1, std::min(threads, positions));
    if (parts_.size() < threads) parts_.resize(threads);
    const std::size_t expected = expected_sites(kernel_, places + first, positions, parts_[0].found);
    const auto bound = [&](std::size_t i) { return first + positions * i / threads; };
    run_tasks(threads, [&](std::size_t i) {
      Part& part = parts_[i];
      part.found.clear();
      make_room(part.found, expected / threads);
      kernel_.scan(places + bound(i), bound(i + 1) - bound(i), part.found);
      // The first range's sites go straight into the table, the others wait
      // for it in parts of their own.
      std::vector<Hit>& out = i == 0 ? hits : part.hits;
      if (i == 0) {
        make_room(out, expected);
      } else {
        out.clear();
      }
      make_room(out, part.found.size());
      const std::int64_t first_position = start + static_cast<std::int64_t>(bound(i)) + 1;
      for (const KernelSite& site : part.found)
        out.push_back(Hit{first_position + site.offset, static_cast<std::uint32_t>(site.pattern)});
    });
    for (std::size_t i = 1; i < threads; ++i) {
      make_room(hits, parts_[i].hits.size());
      hits.insert(hits.end(), parts_[i].hits.begin(), parts_[i].hits.end());
      std::vector<Hit>().swap(parts_[i].hits);
    }
  }

 private:
  struct Part {
    std::vector<KernelSite> found;
    std::vector<Hit> hits;
  };
  const SiteKernel& kernel_;
  const FastScanOptions& options_;
  std::vector<Part> parts_;
};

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
std::int64_t scan_sequence(const SequenceWindow& window, TextReader& sequence, const std::vector<Record>& records,
                           int limit, const FastScanOptions& options, HitTable& table) {
  std::vector<PatternClasses> patterns;
  patterns.reserve(records.size());
  for (const Record& r : records) patterns.push_back(exact_pattern_classes(r.pattern));
  const std::unique_ptr<SiteKernel> kernel = choose_kernel(patterns, limit, {options.use_avx2});
  BatchScanner scanner(*kernel, options);

  const std::size_t batch_size = std::max<std::size_t>(1, options.batch_positions);
  // The characters as the window takes them: the first fill, then every letter.
  std::vector<std::uint8_t> classes;
  classes.reserve(batch_size + 2 * kLookahead);
  for (int i = 0; i < window.size; ++i)
    classes.push_back(kPlaceClassOf[static_cast<unsigned char>(window.place[static_cast<std::size_t>(i)])]);
  bool ended = window.ended_in_fill;
  SequenceWindow scratch;
  std::int64_t start = 0;  // index of classes[0] in the sequence
  for (;;) {
    while (!ended && classes.size() < batch_size + kLookahead) {
      if (next_nucleotide(scratch, sequence) == 1)
        ended = true;
      else
        classes.push_back(kPlaceClassOf[static_cast<unsigned char>(scratch.place[kWindowPlaces - 1])]);
    }
    const std::size_t available = classes.size();
    const std::size_t count = ended ? available : batch_size;
    // Past the end of the sequence; a batch shorter than the first fill keeps all of it.
    if (classes.size() < count + kLookahead) classes.resize(count + kLookahead, kPlaceOutside);
    if (!records.empty()) {
      // Index 0 is position 1, already compared with its overhangs.
      const std::size_t first = start == 0 ? 1 : 0;
      if (first < count) scanner.scan(classes.data(), start, first, count, table.sites);
    }
    if (ended) return start + static_cast<std::int64_t>(available);
    classes.erase(classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(count));
    start += static_cast<std::int64_t>(count);
  }
}

}  // namespace

ScanResult scan_fast(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                     const FastScanOptions& options) {
  ScanResult result;
  SequenceWindow window;
  fill_window(window, sequence);
  if (window.empty()) return result;

  const std::vector<Record> records = read_records(motifs);
  for (const Record& r : records) result.table.names.push_back(r.name);
  scan_position_one(records, window, mismatch_limit, result.table);
  result.final_position = scan_sequence(window, sequence, records, mismatch_limit, options, result.table) + 1;
  return result;
}

}  // namespace zelmor
