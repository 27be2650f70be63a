/*
 * Holds the scan to sites written out by hand, to the plain reference loop and to the interactive
 * scan's hit table. Sinks turn the batches into tuples that can be compared, or only count them
 * where there are too many to keep. Random cases come from seeded generators, with patterns cut
 * from the letters so that near matches are common, and the same sites are expected however the
 * work is cut, threaded or computed. Further tests cover a sink that throws, refused patterns and
 * peak memory.
 */
#include "scan/site_scan.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "input/char_class.h"
#include "input/motif_reader.h"
#include "scan/kernel.h"
#include "tests/support/scan_strings.h"

namespace zelmor {
namespace {

using Site = std::tuple<std::int64_t, std::uint32_t, std::uint32_t>;  // start, pattern, mismatches

// Joins the batches into one vector, copying each site before take returns, so the order across
// batch borders is compared too. Tuples bring the equality that LetterSite does not define.
class Collect : public LetterSiteSink {
 public:
  void take(std::span<const LetterSite> batch) override {
    for (const LetterSite& s : batch) sites.emplace_back(s.start, s.pattern, s.mismatches);
  }
  std::vector<Site> sites;
};

std::vector<Site> reference_sites(const std::vector<std::string>& patterns, const std::string& letters,
                                  const LetterScanOptions& options) {
  Collect sink;
  scan_letters_reference(patterns, letters, options, sink);
  return sink.sites;
}

std::vector<Site> fast_sites(const std::vector<std::string>& patterns, const std::string& letters,
                             const LetterScanOptions& options, const LetterScanTuning& tuning = {}) {
  Collect sink;
  scan_letters(patterns, letters, options, sink, tuning);
  return sink.sites;
}

TEST(ClassifyPlaces, EveryByteAtEveryOffsetTakesItsTableClass) {
  // Every byte value in every lane of the sixteen-byte steps and in the
  // bytes after the last step, runs of any length and start.
  std::string bytes;
  // An odd multiplier modulo 256 reaches every byte value once, so each round is a reordering of
  // all 256: round 1 begins 1, 4, 7. A value thus turns up at different offsets from round to
  // round.
  for (int round = 0; round < 3; ++round)
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>((c * (2 * round + 1) + round) & 0xff);
  bytes += "ACGTacgtNnUu";
  for (std::size_t from = 0; from < 17; ++from) {
    // The sizes stand around the sixteen-byte step: nothing, one byte, one short of a step, a
    // whole step, one and two steps with a byte left over, and all the rest.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                   std::size_t{17}, std::size_t{33}, bytes.size() - from}) {
      // One element more than asked for, filled with a marker, shows a write past the end; it also
      // leaves an element to check when size is 0.
      std::vector<std::uint8_t> got(size + 1, 0xee);
      classify_places(reinterpret_cast<const unsigned char*>(bytes.data()) + from, size, got.data());
      for (std::size_t i = 0; i < size; ++i)
        ASSERT_EQ(got[i], kPlaceClassOf[static_cast<unsigned char>(bytes[from + i])])
            << "byte " << int(static_cast<unsigned char>(bytes[from + i])) << " at " << i << " of " << size;
      EXPECT_EQ(got[size], 0xee) << "written past " << size;
    }
  }
}

TEST(LetterScan, ComparisonRule) {
  struct Case {
    std::vector<std::string> patterns;
    std::string letters;
    int limit;
    PatternLetters kind;
    bool overhangs;
    std::vector<Site> sites;
  };
  // Made by count, because a string built from the literal "\0" would stop at the zero and be
  // empty.
  const std::string zero(1, '\0');
  // Expected sites are (start, pattern, mismatches). GTA at start 2 of ACGT matches G and T and
  // has its A past the end, hence {2, 0, 1}. The single A before C counts one mismatch at start -2
  // as well as at -1: the count is of pattern letters outside, not of the distance.
  const Case cases[] = {
      // Hanging off the right end by one place: one mismatch.
      {{"GTA"}, "ACGT", 1, PatternLetters::exact, true, {{2, 0, 1}}},
      {{"GTA"}, "ACGT", 1, PatternLetters::exact, false, {}},
      // Off the left end by up to the limit's places, never more.
      {{"CG"}, "GTTT", 1, PatternLetters::exact, true, {{-1, 0, 1}}},
      {{"A"}, "C", 2, PatternLetters::exact, true, {{-2, 0, 1}, {-1, 0, 1}, {0, 0, 1}}},
      {{"A"}, "C", 2, PatternLetters::exact, false, {{0, 0, 1}}},
      // N matches any byte of the letters; other letters only their own nucleotides.
      {{"N"}, zero + "7", 0, PatternLetters::exact, true, {{0, 0, 0}, {1, 0, 0}}},
      {{"RY"}, "ac", 0, PatternLetters::exact, true, {}},
      {{"RY"}, "ac", 0, PatternLetters::iupac, true, {{0, 0, 0}}},
      {{"r"}, "N", 0, PatternLetters::iupac, true, {}},
      {{"bdhv"}, "CAAG", 0, PatternLetters::iupac, true, {{0, 0, 0}}},
      {{"ACGT", "acgt"}, "ACGT", 0, PatternLetters::exact, true, {{0, 0, 0}, {0, 1, 0}}},
      {{"A"}, "", 2, PatternLetters::exact, true, {}},
  };
  for (const Case& c : cases) {
    LetterScanOptions options;
    options.mismatch_limit = c.limit;
    options.letters = c.kind;
    options.overhangs = c.overhangs;
    EXPECT_EQ(reference_sites(c.patterns, c.letters, options), c.sites)
        << c.patterns[0] << " in " << c.letters;
    EXPECT_EQ(fast_sites(c.patterns, c.letters, options), c.sites) << c.patterns[0] << " in " << c.letters;
  }
}

// Draws everything from one generator, so a seed gives the same case again only while the calls
// keep their order and number; an added draw changes all that follow it.
class CaseMaker {
 public:
  explicit CaseMaker(std::uint32_t seed) : rng_(seed) {}
  // From 0 to n - 1, so n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string letters(int length) {
    // A letter written twice is drawn twice as often. The zero byte cannot be listed here, since
    // the conversion to std::string ends at it; the loop below puts it in at about one place in
    // 50.
    static const char* const alphabets[] = {"ACGT", "ACGTNacgtn", "AACCGGTTRYX\x01\xe9 ", "AC"};
    const std::string alphabet = alphabets[below(4)];
    std::string out;
    for (int i = 0; i < length; ++i)
      out += below(50) == 0 ? '\0'
                            : alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
    return out;
  }

  // Pieces of the letters (perhaps running past either end) with a few
  // changes, so that many compare with few mismatches.
  std::string pattern(const std::string& letters) {
    static const std::string changes = "ACGTNnRYSWKMBDHVrydx";
    const int n = 1 + below(20);
    // From 3 before the letters to 2 past their size: with 25 letters, below(31) - 3 gives -3 to
    // 27. Empty letters work too, as every place then lies outside.
    const int from = below(static_cast<int>(letters.size()) + 6) - 3;
    std::string out;
    for (int i = 0; i < n; ++i) {
      const int at = from + i;
      const bool inside = at >= 0 && at < static_cast<int>(letters.size());
      // The 'A' only avoids an index outside the letters and never reaches the pattern: outside
      // places, like zero bytes and about one inside place in 6, take a letter from changes.
      const char c = inside ? letters[static_cast<std::size_t>(at)] : 'A';
      out += inside && below(6) != 0 && c != '\0'
                 ? c
                 : changes[static_cast<std::size_t>(below(static_cast<int>(changes.size())))];
    }
    return out;
  }

 private:
  std::mt19937 rng_;
};

TEST(LetterScan, SameAsReference) {
  const LetterScanTuning tunings[] = {{0, true}, {1, true}, {7, false}, {64, true}, {1000, true}};
  // Paired with tunings by index: pieces of 7 starts in portable code run on 8 threads, and pieces
  // of 64 on every CPU.
  const unsigned thread_counts[] = {1, 3, 8, 0, 2};
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    CaseMaker make(seed);
    static const int lengths[] = {1, 3, 25, 300, 2000};
    static const int counts[] = {1, 5, 64, 65, 130, 300};
    const int pattern_count = counts[seed % 6];
    // With more than 100 patterns the 2000-letter length is left out, because the reference loop's
    // work grows with patterns times starts.
    const int length = pattern_count > 100 ? lengths[make.below(4)] : lengths[make.below(5)];
    const std::string letters = make.letters(length);
    std::vector<std::string> patterns;
    for (int i = 0; i < pattern_count; ++i) patterns.push_back(make.pattern(letters));
    // Limit 3 lies beyond the 0 to 2 that LetterScanOptions names, where a slower path may be
    // taken but the sites must still agree.
    for (int limit = 0; limit <= 3; ++limit) {
      for (PatternLetters kind : {PatternLetters::exact, PatternLetters::iupac}) {
        for (bool overhangs : {true, false}) {
          LetterScanOptions options;
          options.mismatch_limit = limit;
          options.letters = kind;
          options.overhangs = overhangs;
          const std::vector<Site> expected = reference_sites(patterns, letters, options);
          for (std::size_t t = 0; t < std::size(tunings); ++t) {
            options.threads = thread_counts[t];
            EXPECT_EQ(fast_sites(patterns, letters, options, tunings[t]), expected)
                << "seed " << seed << ", limit " << limit << (kind == PatternLetters::iupac ? ", iupac" : "")
                << (overhangs ? ", overhangs" : "") << ", " << options.threads << " threads, pieces of "
                << tunings[t].piece_starts << (tunings[t].allow_avx2 ? "" : ", portable");
          }
        }
      }
    }
  }
}

TEST(LetterScanner, PiecesOfSeveralRunsOnSeveralThreadsGiveTheReferenceSites) {
  // Runs as a caller cuts them: from empty to longer than the patterns,
  // pieces of random sizes from first_start to end_start, two runs scanned
  // by two threads at once on the one scanner.
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    CaseMaker make(seed);
    static const int lengths[] = {0, 1, 2, 5, 19, 40, 700};
    std::vector<std::string> runs;
    for (int i = 0; i < 6; ++i) runs.push_back(make.letters(lengths[make.below(7)]));
    std::vector<std::string> patterns;
    const int pattern_count = 1 + make.below(70);
    for (int i = 0; i < pattern_count; ++i) patterns.push_back(make.pattern(runs.back()));
    for (int limit = 0; limit <= 2; ++limit) {
      for (bool overhangs : {true, false}) {
        LetterScanOptions options;
        options.mismatch_limit = limit;
        options.letters = seed % 2 ? PatternLetters::iupac : PatternLetters::exact;
        options.overhangs = overhangs;
        // Every third seed turns AVX2 off and odd seeds read patterns as iupac, so both letter
        // rules meet both settings within the 16 seeds.
        const LetterScanner scanner(patterns, options, {0, seed % 3 != 0});
        std::vector<std::vector<LetterSite>> found(runs.size());
        // Each run has its own vector in found, and only one thread handles a given run, so the
        // appends need no lock. The pieces of a run go in rising order, which keeps its vector
        // sorted without a merge.
        const auto scan_run = [&](std::size_t r, std::uint32_t piece_seed) {
          std::mt19937 cut(piece_seed);
          const auto length = static_cast<std::int64_t>(runs[r].size());
          for (std::int64_t at = scanner.first_start(length); at < scanner.end_start(length);) {
            // 1 to 50 starts, cut to what is left, since scan takes only starts before end_start.
            // An empty run has equal bounds and never gets here.
            const auto count = std::min<std::int64_t>(1 + cut() % 50, scanner.end_start(length) - at);
            scanner.scan(runs[r], at, static_cast<std::size_t>(count), found[r]);
            at += count;
          }
        };
        std::thread other([&] {
          for (std::size_t r = 1; r < runs.size(); r += 2) scan_run(r, seed * 7 + r);
        });
        for (std::size_t r = 0; r < runs.size(); r += 2) scan_run(r, seed * 7 + r);
        // The odd runs' vectors may be read only after the other thread has finished with them.
        other.join();
        for (std::size_t r = 0; r < runs.size(); ++r) {
          std::vector<Site> got;
          for (const LetterSite& site : found[r]) got.emplace_back(site.start, site.pattern, site.mismatches);
          EXPECT_EQ(got, reference_sites(patterns, runs[r], options))
              << "seed " << seed << ", run " << r << ", limit " << limit << (overhangs ? ", overhangs" : "");
        }
      }
    }
  }
}

TEST(LetterScan, SameSitesAsTheInteractiveScan) {
  // The letters that entered the window, scanned with the records' patterns:
  // the hit table's (position, motif) pairs, left overhangs at position 1.
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    CaseMaker make(seed);
    std::mt19937 rng(seed);
    // A first line whose first 21 characters count as they stand, junk included.
    std::string file;
    const int first_line = make.below(30);
    // The literal has 13 characters, so below(13) reaches each of them and never its closing zero.
    for (int i = 0; i < first_line; ++i) file += "ACGTN\x01 *-acgt"[make.below(13)];
    file += make.below(4) == 0 ? "\r\n" : "\n";
    const std::string body = make.letters(200 + make.below(3000));
    for (char c : body) {
      if (c != '\0') file += c;
      if (make.below(40) == 0) file += "\n 12 ";
    }
    const std::string letters = test_support::window_letters(file);
    std::string motifs;
    const int records = 1 + make.below(seed % 3 == 0 ? 150 : 30);
    for (int i = 0; i < records; ++i) {
      std::string pattern;
      // The pattern passes through motif text, so only letters are kept; if none is left, a G
      // stands in, as scan_letters refuses an empty pattern.
      for (char c : make.pattern(letters))
        if (is_letter(static_cast<unsigned char>(c))) pattern += c;
      if (pattern.empty()) pattern.push_back('G');
      // No name occurs twice, which lets a hit's name index be compared with a pattern index
      // below.
      motifs.append("M").append(std::to_string(i)).append(": ").append(pattern).append("\n");
    }
    std::vector<std::string> patterns;
    {
      // The patterns are taken as the motif reader gives them, not as they were written, so both
      // scans compare the same letters.
      std::stringbuf buf(motifs);
      TextReader reader(buf);
      std::string name, pattern;
      int counter = 0;
      while (read_motif_record(reader, name, pattern, counter) > 0) patterns.push_back(pattern);
    }
    for (int limit : {1, 2}) {
      const ScanResult scanned = test_support::scan_strings(motifs, file, limit);
      std::vector<std::pair<std::int64_t, std::uint32_t>> expected;
      for (const Hit& hit : scanned.table.sites) expected.emplace_back(hit.position, hit.name);
      LetterScanOptions options;
      options.mismatch_limit = limit;
      std::vector<std::pair<std::int64_t, std::uint32_t>> actual;
      // Starts count from 0 and positions from 1, with left overhangs gathered at 1: starts -2, -1
      // and 0 all become position 1.
      for (const auto& [start, pattern, mismatches] : fast_sites(patterns, letters, options))
        actual.emplace_back(std::max<std::int64_t>(start + 1, 1), pattern);
      // Gathering the overhangs can break the order: pattern 5 at start -2 comes before pattern 0
      // at -1, yet both get position 1. Sorting keeps repeated pairs, so their number is compared
      // as well.
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
      EXPECT_EQ(actual, expected) << "seed " << seed << ", limit " << limit;
      EXPECT_EQ(scanned.final_position, static_cast<std::int64_t>(letters.size()) + 1);
    }
  }
}

// Derives from nothing, so carrying only std::exception from a scanning thread to the caller would
// not be enough.
struct Stop {};

// Counts before it throws, and throws at the second call only, so a batch delivered afterwards
// would show as a count of 3.
class StopAtSecondBatch : public LetterSiteSink {
 public:
  void take(std::span<const LetterSite>) override {
    if (++batches == 2) throw Stop{};
  }
  int batches = 0;
};

TEST(LetterScan, ASinkThatThrowsStopsTheScan) {
  const std::vector<std::string> patterns = {"N"};
  const std::string letters(200000, 'A');
  for (unsigned threads : {1u, 4u}) {
    LetterScanOptions options;
    options.threads = threads;
    StopAtSecondBatch sink;
    // Pieces of 16 starts cut the 200000 letters into over 12500 pieces, leaving much work undone
    // when the second batch throws.
    EXPECT_THROW(scan_letters(patterns, letters, options, sink, {16, true}), Stop) << threads << " threads";
    EXPECT_EQ(sink.batches, 2) << "no batch after the one that threw";
  }
}

TEST(LetterScan, PatternsOutsideTheContractAreRefused) {
  Collect sink;
  // A good pattern that does occur in the letters stands before the bad one, so a check made
  // pattern by pattern during the scan would let sites out. 21 letters is one above the limit.
  for (const std::vector<std::string>& patterns :
       {std::vector<std::string>{"ACGT", ""}, std::vector<std::string>{"A", std::string(21, 'A')}}) {
    EXPECT_THROW(scan_letters(patterns, "ACGTACGT", {}, sink), std::invalid_argument);
    EXPECT_THROW(scan_letters_reference(patterns, "ACGTACGT", {}, sink), std::invalid_argument);
  }
  EXPECT_TRUE(sink.sites.empty());
}

// Checks order without keeping sites, on the condition that every pattern matches at every start.
// After start 7, pattern 99 it expects start 8, pattern 0. One site out of turn leaves in_order
// false for good.
class CountSites : public LetterSiteSink {
 public:
  void take(std::span<const LetterSite> batch) override {
    for (const LetterSite& s : batch) {
      if (s.start != next_start || s.pattern != next_pattern) in_order = false;
      next_pattern = s.pattern + 1 == kPatterns ? 0 : s.pattern + 1;
      next_start = next_pattern == 0 ? s.start + 1 : s.start;
    }
    count += batch.size();
  }
  static constexpr std::uint32_t kPatterns = 100;
  std::size_t count = 0;
  std::int64_t next_start = 0;
  std::uint32_t next_pattern = 0;
  bool in_order = true;
};

TEST(LetterScan, MemoryStaysBoundedWhateverTheSites) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the scan's";
#endif
  // 60 million sites: held at once they would take about a gigabyte.
  const std::vector<std::string> patterns(CountSites::kPatterns, "N");
  const std::string letters(600000, 'C');
  LetterScanOptions options;
  // With overhangs, the default limit of 2 would add starts -2 and -1, giving 200 more sites and a
  // first start other than the 0 CountSites expects.
  options.overhangs = false;
  CountSites sink;
  scan_letters(patterns, letters, options, sink);
  EXPECT_EQ(sink.count, std::size_t{60000000});
  EXPECT_TRUE(sink.in_order);
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  // The peak is the whole process's, tests run earlier in it included. The bound is 256 MB,
  // against 960 MB for 60 million sites of 16 bytes.
  EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak resident memory in kB";
}

}  // namespace
}  // namespace zelmor
