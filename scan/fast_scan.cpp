#include "scan/fast_scan.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "input/motif_reader.h"
#include "input/sequence_load.h"
#include "parallel/tasks.h"
#include "scan/piece_scan.h"

namespace zelmor {

namespace {

// A comparison at window index q looks at the characters q to q + 19.
constexpr std::int64_t kLookahead = static_cast<std::int64_t>(kMaxPatternLetters) - 1;
// Fewer positions than this per thread cost more to hand over than they take.
constexpr std::size_t kMinPositionsPerThread = 16384;

// Makes room for `more` further sites. A table that regrows copies itself and
// touches fresh memory each time, which for millions of sites costs as much
// as the comparisons. Large tables ask for huge pages, so that filling them
// takes few page faults.
void make_room(std::vector<Hit>& sites, std::size_t more) {
  const std::size_t needed = sites.size() + more;
  if (needed <= sites.capacity()) return;
  sites.reserve(std::max(needed, sites.capacity() + sites.capacity() / 2));
  constexpr std::uintptr_t kPage = 4096;
  const auto begin =
      (reinterpret_cast<std::uintptr_t>(sites.data() + sites.size()) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(sites.data() + sites.capacity()) & ~(kPage - 1);
  if (end > begin + (std::uintptr_t{2} << 20))
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only a hint
}

// One batch of positions, split into consecutive ranges, one per thread; the
// ranges' sites are appended to the table in order.
class BatchScanner {
 public:
  BatchScanner(const PieceScanner& scanner, const SequenceLoad& load, const FastScanOptions& options)
      : scanner_(scanner), load_(load), options_(options) {}

  void scan(std::int64_t first, std::size_t count, std::vector<Hit>& table) {
    std::size_t threads = options_.threads;
    if (threads == 0)
      threads = std::min<std::size_t>(available_threads(),
                                      std::max<std::size_t>(1, count / kMinPositionsPerThread));
    threads = std::max<std::size_t>(1, std::min(threads, count));
    if (parts_.size() < threads) parts_.resize(threads);
    const auto bound = [&](std::size_t i) { return first + static_cast<std::int64_t>(count * i / threads); };
    // Room for the sites expected, from a sample at the start: the first
    // range's sites go straight into the table, the others wait for it.
    constexpr std::size_t kSample = 2048;
    std::size_t expected = 0;
    if (count > 4 * kSample) {
      Part& sample = parts_[0];
      sample.sites.clear();
      scanner_.scan(load_.first_fill(), first,
                    load_.chars(first, first + static_cast<std::int64_t>(kSample) + kLookahead), kSample,
                    sample.scratch, sample.sites);
      expected = sample.sites.size() * (count / kSample) * 5 / 4 + 1024;
      make_room(table, expected);
    }
    run_tasks(threads, [&](std::size_t i) {
      Part& part = parts_[i];
      part.scratch.found.reserve(expected / threads);
      std::vector<Hit>& out = i == 0 ? table : part.sites;
      if (i > 0) out.clear();
      const std::int64_t from = bound(i);
      const std::int64_t to = bound(i + 1);
      scanner_.scan(load_.first_fill(), from, load_.chars(from, to + kLookahead),
                    static_cast<std::size_t>(to - from), part.scratch, out);
    });
    std::size_t found = 0;
    for (std::size_t i = 1; i < threads; ++i) found += parts_[i].sites.size();
    make_room(table, found);
    for (std::size_t i = 1; i < threads; ++i)
      table.insert(table.end(), parts_[i].sites.begin(), parts_[i].sites.end());
  }

 private:
  struct Part {
    PieceScanner::Scratch scratch;
    std::vector<Hit> sites;
  };
  const PieceScanner& scanner_;
  const SequenceLoad& load_;
  const FastScanOptions& options_;
  std::vector<Part> parts_;
};

}  // namespace

ScanResult scan_fast(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                     const FastScanOptions& options) {
  ScanResult result;
  SequenceLoad load(sequence);
  if (load.ended() && load.loaded() == 0) return result;
  const PieceScanner scanner(motifs, mismatch_limit, {options.use_avx2});
  result.table.names = scanner.names();
  BatchScanner batches(scanner, load, options);
  const auto batch = static_cast<std::int64_t>(std::max<std::size_t>(1, options.batch_positions));
  for (std::int64_t first = 0;; first += batch) {
    load.load_until(first + batch + kLookahead + 1);
    const std::int64_t end = load.ended() ? std::min(first + batch, load.loaded()) : first + batch;
    if (end > first && scanner.records() > 0)
      batches.scan(first, static_cast<std::size_t>(end - first), result.table.sites);
    load.release_before(std::min(end, load.loaded()));
    if (load.ended() && end >= load.loaded()) break;
  }
  result.final_position = load.loaded() + 1;
  return result;
}

}  // namespace zelmor
