/*
 * Finds sites by comparing every pattern with the letters at each start, one place at a time. The
 * lengths are checked before anything else, so a refused pattern throws before the sink is called.
 * Starts form the outer loop and patterns the inner one, which by itself gives the order the sink
 * is promised.
 */
#include <cstdint>
#include <vector>

#include "input/char_class.h"
#include "scan/kernel.h"
#include "scan/site_scan.h"
#include "scan/site_starts.h"

namespace zelmor {

void scan_letters_reference(std::span<const std::string> patterns, std::string_view letters,
                            const LetterScanOptions& options, LetterSiteSink& sink) {
  const auto [shortest, longest] = checked_pattern_lengths(patterns);
  (void)longest;
  const auto length = static_cast<std::int64_t>(letters.size());
  const int limit = options.mismatch_limit;
  const StartRange starts = site_starts(length, shortest, limit, options.overhangs);
  constexpr std::size_t kBatch = 4096;
  std::vector<LetterSite> batch;
  for (std::int64_t start = starts.first; start < starts.end; ++start) {
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      const std::string& pattern = patterns[p];
      const auto n = static_cast<std::int64_t>(pattern.size());
      // The range of starts fits the shortest pattern; a longer one must still be held inside: in
      // 4 letters, a 3-letter pattern is skipped at start 2.
      if (!options.overhangs && start + n > length) continue;
      int mismatches = 0;
      for (std::int64_t j = 0; j < n; ++j) {
        const std::int64_t at = start + j;
        const auto letter = static_cast<unsigned char>(pattern[static_cast<std::size_t>(j)]);
        const std::uint8_t code =
            options.letters == PatternLetters::iupac ? iupac_pattern_code(letter) : pattern_code(letter);
        // A place past either end holds no letter: a mismatch for every pattern letter.
        const std::uint8_t place =
            at < 0 || at >= length
                ? 0
                : window_code(static_cast<unsigned char>(letters[static_cast<std::size_t>(at)]));
        if ((code & place) == 0) ++mismatches;
      }
      if (mismatches <= limit)
        batch.push_back({start, static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(mismatches)});
    }
    // Looked at once per start, so a batch can pass kBatch by the pattern count less one.
    if (batch.size() >= kBatch) {
      sink.take(batch);
      batch.clear();
    }
  }
  if (!batch.empty()) sink.take(batch);
}

}  // namespace zelmor
