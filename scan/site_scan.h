#pragma once

// The scan of a run of letters already in memory, for the pipeline program:
// the interactive scan's comparison rule without its motif file, window and
// hit table. Sites reach a sink in order, a batch at a time, while the scan
// goes on, so memory stays bounded however many sites there are.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

// Which pattern letters are degenerate: exact = only N/n (the interactive programs' rule);
// iupac = also R Y S W K M B D H V (either case) match their nucleotide sets.
enum class PatternLetters { exact, iupac };

struct LetterScanOptions {
  int mismatch_limit = 2;  // 0, 1 and 2 at least (larger may fall back to a slower path)
  PatternLetters letters = PatternLetters::exact;
  bool overhangs = true;  // also sites that hang off either end of the letters
  unsigned threads = 0;   // 0: every CPU the process may run on (fewer for short input)
};

// start: 0-based index into `letters` of the pattern's first letter; below 0 or beyond
// letters.size() - pattern length for a site that hangs off an end (each place past an end
// is one mismatch, as in the interactive scan's overhangs). mismatches: the exact count (<= limit).
// As in the interactive scan, a site hangs off the left end by at most the limit's places and
// keeps at least its first letter inside at the right end; there are no sites in empty letters.
struct LetterSite {
  std::int64_t start;
  std::uint32_t pattern;
  std::uint32_t mismatches;
};

// Takes the sites in order (start, then pattern index), one batch at a time, while the scan
// goes on; it may throw to stop the scan (the exception reaches scan_letters' caller).
// Calls come one at a time, though not always on the thread that called scan_letters.
class LetterSiteSink {
 public:
  virtual ~LetterSiteSink() = default;
  virtual void take(std::span<const LetterSite> sites) = 0;
};

// patterns: non-empty, at most kMaxPatternLetters (20) letters each. letters: any bytes; A C G T
// in either case are nucleotides, every other byte is a place that only a pattern N (or, with
// iupac, nothing but N) matches - the same comparison rule as the interactive scan.
// A pattern that is empty or longer throws std::invalid_argument before any site is given.
void scan_letters(std::span<const std::string> patterns, std::string_view letters,
                  const LetterScanOptions& options, LetterSiteSink& sink);
// The straightforward loop that scan_letters is held equal to by differential tests.
void scan_letters_reference(std::span<const std::string> patterns, std::string_view letters,
                            const LetterScanOptions& options, LetterSiteSink& sink);

// How scan_letters shares out its work; tests make the pieces small to cross
// many piece boundaries and turn AVX2 off to check the portable code. Every
// choice gives the same sites.
struct LetterScanTuning {
  std::size_t piece_starts = 0;  // starts per piece of work; 0: chosen by the pattern count
  bool allow_avx2 = true;
};
void scan_letters(std::span<const std::string> patterns, std::string_view letters,
                  const LetterScanOptions& options, LetterSiteSink& sink, const LetterScanTuning& tuning);

// The place class of each of `size` bytes (kPlaceClassOf's), sixteen at a
// time where the processor allows.
void classify_places(const unsigned char* bytes, std::size_t size, std::uint8_t* places);

// The scan made ready once (patterns classified, kernel chosen) and then run
// over pieces of any number of letter runs, on as many threads at once as
// the caller likes: for callers that share out the work themselves, such as
// a pipeline over many records. scan_letters runs on it, so both give the
// same sites.
class LetterScanner {
 public:
  // Throws std::invalid_argument as scan_letters does. options.threads is not used.
  LetterScanner(std::span<const std::string> patterns, const LetterScanOptions& options,
                const LetterScanTuning& tuning = {});
  ~LetterScanner();
  LetterScanner(const LetterScanner&) = delete;
  LetterScanner& operator=(const LetterScanner&) = delete;

  // The starts that may hold a site in `length` letters: first_start(length)
  // up to, not including, end_start(length); none when they are equal.
  std::int64_t first_start(std::int64_t length) const;
  std::int64_t end_start(std::int64_t length) const;
  // The starts of a piece that outweighs handing it over, as tuned.
  std::size_t piece_starts() const { return piece_starts_; }
  std::size_t pattern_count() const { return lengths_.size(); }
  // The longest pattern's letters: a start's comparisons read that many
  // letters from it at most.
  std::size_t longest_pattern() const { return longest_; }

  // Appends to `sites`, in order (start, then pattern), the sites of
  // `letters` that start at first to first + count - 1, all of them within
  // [first_start, end_start) of letters.size(). Keeps nothing between calls.
  void scan(std::string_view letters, std::int64_t first, std::size_t count,
            std::vector<LetterSite>& sites) const;

 private:
  struct Kernel;
  std::unique_ptr<Kernel> kernel_;
  std::vector<std::int64_t> lengths_;
  std::size_t shortest_ = 0, longest_ = 0;
  int limit_ = 0;
  bool overhangs_ = true;
  std::size_t piece_starts_ = 1;
};

}  // namespace zelmor
