#include "scan/site_scan.h"

#include <algorithm>
#include <memory>
#include <vector>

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
  std::vector<std::uint8_t> places;
  std::vector<KernelSite> found;
  std::vector<LetterSite> sites;
};

class LetterScan {
 public:
  LetterScan(std::span<const std::string> patterns, std::string_view letters,
             const LetterScanOptions& options, const LetterScanTuning& tuning)
      : letters_(letters), length_(static_cast<std::int64_t>(letters.size())), overhangs_(options.overhangs) {
    const auto [shortest, longest] = checked_pattern_lengths(patterns);
    longest_ = longest;
    std::vector<PatternClasses> classes;
    classes.reserve(patterns.size());
    for (const std::string& pattern : patterns) {
      classes.push_back(options.letters == PatternLetters::iupac ? iupac_pattern_classes(pattern)
                                                                 : exact_pattern_classes(pattern));
      lengths_.push_back(static_cast<std::int64_t>(pattern.size()));
    }
    starts_ = site_starts(length_, shortest, options.mismatch_limit, options.overhangs);
    next_ = starts_.first;
    if (patterns.empty() || starts_.end <= starts_.first) return;
    kernel_ = choose_kernel(classes, options.mismatch_limit, {tuning.allow_avx2});
    piece_starts_ = tuning.piece_starts > 0
                        ? tuning.piece_starts
                        : std::clamp(kPieceComparisons / patterns.size(), kMinPieceStarts, kMaxPieceStarts);
    const auto total = static_cast<std::size_t>(starts_.end - starts_.first);
    const std::size_t pieces = (total + piece_starts_ - 1) / piece_starts_;
    const std::size_t comparisons = total * patterns.size();
    const std::size_t wanted = options.threads > 0 ? options.threads : available_threads();
    threads_ = static_cast<unsigned>(
        std::clamp<std::size_t>(std::min(pieces, comparisons / kComparisonsPerThread), 1, wanted));
  }

  void run(LetterSiteSink& sink) {
    if (!kernel_) return;
    make_in_order<Piece>(
        threads_, [this](Piece& piece) { return next(piece); }, [this](Piece& piece) { format(piece); },
        [&sink](Piece& piece) {
          if (!piece.sites.empty()) sink.take(piece.sites);
        });
  }

 private:
  bool next(Piece& piece) {
    if (next_ >= starts_.end) return false;
    piece.first = next_;
    piece.count = static_cast<std::size_t>(
        std::min<std::int64_t>(starts_.end - next_, static_cast<std::int64_t>(piece_starts_)));
    next_ += static_cast<std::int64_t>(piece.count);
    return true;
  }

  void format(Piece& piece) const {
    // The places the piece's starts look at, with the ends marked.
    const std::size_t span = piece.count + longest_ - 1;
    piece.places.resize(span);
    for (std::size_t i = 0; i < span; ++i) {
      const std::int64_t at = piece.first + static_cast<std::int64_t>(i);
      piece.places[i] =
          at < 0 || at >= length_
              ? std::uint8_t{kPlaceOutside}
              : kPlaceClassOf[static_cast<unsigned char>(letters_[static_cast<std::size_t>(at)])];
    }
    piece.found.clear();
    kernel_->scan(piece.places.data(), piece.count, piece.found);
    // Without overhangs, a pattern must end inside; only the last starts can fail that.
    const bool near_end = piece.first + static_cast<std::int64_t>(span) > length_;
    piece.sites.clear();
    piece.sites.reserve(piece.found.size());
    for (const KernelSite& site : piece.found) {
      const std::int64_t start = piece.first + site.offset;
      if (near_end && !overhangs_ && start + lengths_[site.pattern] > length_) continue;
      piece.sites.push_back(
          {start, static_cast<std::uint32_t>(site.pattern), static_cast<std::uint32_t>(site.mismatches)});
    }
  }

  std::string_view letters_;
  std::int64_t length_;
  bool overhangs_;
  std::size_t longest_ = 0;
  std::vector<std::int64_t> lengths_;
  StartRange starts_;
  std::int64_t next_ = 0;
  std::unique_ptr<SiteKernel> kernel_;
  std::size_t piece_starts_ = 1;
  unsigned threads_ = 1;
};

}  // namespace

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
