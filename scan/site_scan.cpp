#include "scan/site_scan.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parallel/ordered_pipeline.h"
#include "parallel/tasks.h"
#include "scan/kernel.h"
#include "scan/kernel_dispatch.h"
#include "scan/site_starts.h"

namespace zelmor {

namespace {

// A piece's comparisons (starts x patterns): enough to outweigh handing the
// piece over, few enough that the sites of the pieces in flight stay small
// even where every comparison is a site.
constexpr std::size_t kPieceComparisons = std::size_t{1} << 18;
constexpr std::size_t kMinPieceStarts = 64;
constexpr std::size_t kMaxPieceStarts = std::size_t{1} << 16;
// A thread is started for no fewer comparisons than this.
constexpr std::size_t kComparisonsPerThread = std::size_t{1} << 20;

struct Piece {
  std::int64_t first = 0;  // the piece's first start
  std::size_t count = 0;   // its starts
  std::vector<LetterSite> sites;
};

// Cuts the starts into pieces and scans them on several threads, the sites
// handed to the sink in order.
class LetterScan {
 public:
  LetterScan(std::span<const std::string> patterns, std::string_view letters,
             const LetterScanOptions& options, const LetterScanTuning& tuning)
      : scanner_(patterns, options, tuning), letters_(letters) {
    const auto length = static_cast<std::int64_t>(letters.size());
    next_ = scanner_.first_start(length);
    end_ = scanner_.end_start(length);
    if (end_ <= next_) return;
    const auto total = static_cast<std::size_t>(end_ - next_);
    const std::size_t pieces = (total + scanner_.piece_starts() - 1) / scanner_.piece_starts();
    const std::size_t comparisons = total * scanner_.pattern_count();
    const std::size_t wanted = options.threads > 0 ? options.threads : available_threads();
    threads_ = static_cast<unsigned>(
        std::clamp<std::size_t>(std::min(pieces, comparisons / kComparisonsPerThread), 1, wanted));
  }

  void run(LetterSiteSink& sink) {
    if (end_ <= next_) return;
    make_in_order<Piece>(
        threads_, [this](Piece& piece) { return next(piece); },
        [this](Piece& piece) {
          piece.sites.clear();
          scanner_.scan(letters_, piece.first, piece.count, piece.sites);
        },
        [&sink](Piece& piece) {
          if (!piece.sites.empty()) sink.take(piece.sites);
        });
  }

 private:
  bool next(Piece& piece) {
    if (next_ >= end_) return false;
    piece.first = next_;
    piece.count = static_cast<std::size_t>(
        std::min<std::int64_t>(end_ - next_, static_cast<std::int64_t>(scanner_.piece_starts())));
    next_ += static_cast<std::int64_t>(piece.count);
    return true;
  }

  LetterScanner scanner_;
  std::string_view letters_;
  std::int64_t next_ = 0, end_ = 0;
  unsigned threads_ = 1;
};

// Every byte that is not one of A C G T in either case is kPlaceOther: the
// classification below takes its sixteen-byte steps on that.
constexpr bool only_nucleotides_have_their_own_class() {
  for (int c = 0; c < 256; ++c) {
    const int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    const std::uint8_t want = upper == 'A'   ? kPlaceA
                              : upper == 'C' ? kPlaceC
                              : upper == 'G' ? kPlaceG
                              : upper == 'T' ? kPlaceT
                                             : kPlaceOther;
    if (kPlaceClassOf[static_cast<std::size_t>(c)] != want) return false;
  }
  return true;
}
static_assert(only_nucleotides_have_their_own_class(), "classify_places would give another class");

}  // namespace

void classify_places(const unsigned char* bytes, std::size_t size, std::uint8_t* places) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // A byte's class from four comparisons with its lower case (only 'A' and
  // 'a' give 'a' with the case bit set, and so on): kPlaceOther unless one holds.
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i a = _mm_set1_epi8('a'), c = _mm_set1_epi8('c'), g = _mm_set1_epi8('g'),
                t = _mm_set1_epi8('t');
  const __m128i other = _mm_set1_epi8(kPlaceOther);
  const __m128i one = _mm_set1_epi8(kPlaceC), two = _mm_set1_epi8(kPlaceG), three = _mm_set1_epi8(kPlaceT);
  static_assert(kPlaceA == 0);
  for (; i + 16 <= size; i += 16) {
    const __m128i lower =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), case_bit);
    const __m128i is_a = _mm_cmpeq_epi8(lower, a), is_c = _mm_cmpeq_epi8(lower, c);
    const __m128i is_g = _mm_cmpeq_epi8(lower, g), is_t = _mm_cmpeq_epi8(lower, t);
    const __m128i nucleotide = _mm_or_si128(_mm_or_si128(is_a, is_c), _mm_or_si128(is_g, is_t));
    const __m128i cls =
        _mm_or_si128(_mm_andnot_si128(nucleotide, other),
                     _mm_or_si128(_mm_and_si128(is_c, one),
                                  _mm_or_si128(_mm_and_si128(is_g, two), _mm_and_si128(is_t, three))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(places + i), cls);
  }
#endif
  for (; i < size; ++i) places[i] = kPlaceClassOf[bytes[i]];
}

namespace {

// Each thread's buffers for the pieces it scans, kept from one piece to the next.
struct PieceBuffers {
  std::vector<std::uint8_t> places;
  std::vector<KernelSite> found;
};
thread_local PieceBuffers piece_buffers;

}  // namespace

struct LetterScanner::Kernel {
  std::unique_ptr<SiteKernel> kernel;
};

LetterScanner::LetterScanner(std::span<const std::string> patterns, const LetterScanOptions& options,
                             const LetterScanTuning& tuning)
    : kernel_(std::make_unique<Kernel>()), limit_(options.mismatch_limit), overhangs_(options.overhangs) {
  std::tie(shortest_, longest_) = checked_pattern_lengths(patterns);
  std::vector<PatternClasses> classes;
  classes.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    classes.push_back(options.letters == PatternLetters::iupac ? iupac_pattern_classes(pattern)
                                                               : exact_pattern_classes(pattern));
    lengths_.push_back(static_cast<std::int64_t>(pattern.size()));
  }
  if (patterns.empty()) return;
  kernel_->kernel = choose_kernel(classes, options.mismatch_limit, {tuning.allow_avx2});
  piece_starts_ = tuning.piece_starts > 0
                      ? tuning.piece_starts
                      : std::clamp(kPieceComparisons / patterns.size(), kMinPieceStarts, kMaxPieceStarts);
}

LetterScanner::~LetterScanner() = default;

std::int64_t LetterScanner::first_start(std::int64_t length) const {
  return site_starts(length, shortest_, limit_, overhangs_).first;
}

std::int64_t LetterScanner::end_start(std::int64_t length) const {
  if (lengths_.empty()) return first_start(length);
  return site_starts(length, shortest_, limit_, overhangs_).end;
}

void LetterScanner::scan(std::string_view letters, std::int64_t first, std::size_t count,
                         std::vector<LetterSite>& sites) const {
  if (count == 0 || lengths_.empty()) return;
  const auto length = static_cast<std::int64_t>(letters.size());
  PieceBuffers& buffers = piece_buffers;
  // The places the piece's starts look at, past the ends marked: the ends
  // first, then the letters between them in one table pass.
  const std::size_t span = count + longest_ - 1;
  buffers.places.resize(span);
  std::uint8_t* places = buffers.places.data();
  const std::int64_t inside_from = std::clamp<std::int64_t>(-first, 0, static_cast<std::int64_t>(span));
  const std::int64_t inside_to =
      std::clamp<std::int64_t>(length - first, inside_from, static_cast<std::int64_t>(span));
  std::fill(places, places + inside_from, std::uint8_t{kPlaceOutside});
  std::fill(places + inside_to, places + span, std::uint8_t{kPlaceOutside});
  const auto* bytes = reinterpret_cast<const unsigned char*>(letters.data());
  classify_places(bytes + first + inside_from, static_cast<std::size_t>(inside_to - inside_from),
                  places + inside_from);
  buffers.found.clear();
  kernel_->kernel->scan(places, count, buffers.found);
  // Without overhangs, a pattern must end inside; only the last starts can fail that.
  const bool near_end = first + static_cast<std::int64_t>(span) > length;
  sites.reserve(sites.size() + buffers.found.size());
  for (const KernelSite& site : buffers.found) {
    const std::int64_t start = first + site.offset;
    if (near_end && !overhangs_ && start + lengths_[site.pattern] > length) continue;
    sites.push_back(
        {start, static_cast<std::uint32_t>(site.pattern), static_cast<std::uint32_t>(site.mismatches)});
  }
}

void scan_letters(std::span<const std::string> patterns, std::string_view letters,
                  const LetterScanOptions& options, LetterSiteSink& sink) {
  scan_letters(patterns, letters, options, sink, LetterScanTuning{});
}

void scan_letters(std::span<const std::string> patterns, std::string_view letters,
                  const LetterScanOptions& options, LetterSiteSink& sink, const LetterScanTuning& tuning) {
  LetterScan scan(patterns, letters, options, tuning);
  scan.run(sink);
}

}  // namespace zelmor
