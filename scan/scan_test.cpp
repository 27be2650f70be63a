/*
 * Pins down the scan's rules on small inputs whose results can be worked out by hand, from single
 * letters up to whole scans. The comparison functions are called directly on a hand-built window;
 * whole scans go from motif and sequence text to a table, which is flattened to pairs of position
 * and name so that order and repeated sites count in the equality. The last tests pass a trace
 * that logs its calls, which shows how many passes ran and in which phase.
 */
#include "scan/scan.h"
#include "scan/window_compare.h"
#include "tests/support/scan_strings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zelmor {
namespace {

using Sites = std::vector<std::pair<std::int64_t, std::string>>;

Sites sites_of(const HitTable& t) {
  Sites out;
  for (std::size_t i = 0; i < t.size(); ++i) out.emplace_back(t.position(i), std::string(t.name(i)));
  return out;
}

ScanResult scan(const std::string& motifs, const std::string& sequence, int limit,
                StepTrace* step = nullptr) {
  return test_support::scan_strings(motifs, sequence, limit, step);
}

TEST(Scan, WorkedExample) {
  const ScanResult r = scan("BOXA: TAGC\nSP: GATCGA\nTTA: GCTTAC\n", "GATTACAGGCTAGCTTACGATCGATGCAAT\n", 1);
  EXPECT_EQ(sites_of(r.table), (Sites{{1, "TTA"}, {11, "BOXA"}, {13, "TTA"}, {19, "SP"}}));
  EXPECT_EQ(r.final_position, 31);
}

// The size, not the byte, decides whether a place is inside: a one-character string holding a zero
// byte is a place that N matches, while an empty string leaves the place past the end, where N
// fails.
SequenceWindow window_of(const std::string& chars) {
  SequenceWindow w;
  for (std::size_t i = 0; i < chars.size(); ++i) w.place[i] = chars[i];
  w.size = static_cast<int>(chars.size());
  return w;
}

// A, C, G and T match themselves in either case, and a pattern N matches any byte inside the
// window. Other pattern letters match nothing, not even themselves, and an N in the sequence
// matches only a pattern N. The limit of 2 leaves room for the single mismatch to be counted in
// full.
TEST(Scan, MismatchRule) {
  struct Case {
    char pattern;
    std::string window;  // empty: the place lies past the end of the sequence
    int mismatches;
  };
  const Case cases[] = {
      {'A', "A", 0},
      {'A', "a", 0},
      {'g', "G", 0},
      {'t', "t", 0},
      {'C', "G", 1},
      {'N', "A", 0},
      {'n', "N", 0},
      {'N', "7", 0},
      {'N', std::string(1, '\0'), 0},
      {'N', "\xe9", 0},
      {'N', "", 1},
      {'A', "", 1},
      {'A', "N", 1},
      {'a', "n", 1},
      {'R', "R", 1},
      {'R', "A", 1},
      {'A', "R", 1},
      {'X', "X", 1},
      {'A', " ", 1},
      {'T', std::string(1, '\0'), 1},
      {'U', "T", 1},
  };
  for (const Case& c : cases) {
    const std::string pattern(1, c.pattern);
    EXPECT_EQ(count_mismatches(1, pattern, window_of(c.window), 2), c.mismatches)
        << c.pattern << " against [" << c.window << "]";
  }
}

// A result above the limit says only that the pattern failed: eight mismatches give 2 under limit
// 1 and 3 under limit 2. Up to the limit the count is exact.
TEST(Scan, CountStopsOnceTheLimitIsExceeded) {
  const SequenceWindow w = window_of("AAAAAAAA");
  EXPECT_EQ(count_mismatches(8, "CCCCCCCC", w, 1), 2);
  EXPECT_EQ(count_mismatches(8, "CCCCCCCC", w, 2), 3);
  EXPECT_EQ(count_mismatches(8, "CCAAAAAA", w, 2), 2);
}

TEST(Scan, OverhangComparison) {
  const SequenceWindow w = window_of("CGTTTTTTTTTTTTTTTTTTT");
  struct Case {
    std::string pattern;
    int overhang;
    int limit;
    int count;
  };
  const Case cases[] = {
      {"ACGT", 1, 2, 1},  // CGT against CGT, then one place without a letter
      {"AACG", 2, 2, 2},  // CG against CG, then two places
      {"ACGT", 2, 2, 3},  // GT against CG: two, and the tail stops it
      {"A", 1, 1, 1},     // no pattern letter left: only the tail
      {"AC", 2, 2, 2},
  };
  // An overhang of k leaves out the first k pattern letters, compares the rest from the window's
  // start and adds k mismatches for the tail. ACGT with overhang 2 would come to 4, but counting
  // stops at 3, one above the limit.
  for (const Case& c : cases) {
    EXPECT_EQ(
        count_overhang_mismatches(static_cast<int>(c.pattern.size()), c.pattern, w, c.limit, c.overhang),
        c.count)
        << c.pattern << " overhang " << c.overhang;
  }
}

TEST(Scan, OverhangSitesComeFirstAtPositionOne) {
  // With limit 2, ACGT passes with overhang 1 (one mismatch); with overhang 2
  // GT lies against CG (two) plus the tail: no. GG passes every overhang.
  const ScanResult r = scan("P: ACGT\nQ: GG\n", "CGTAAAAAAAAAAAAAAAAAAAA\n", 2);
  const Sites sites = sites_of(r.table);
  ASSERT_GE(sites.size(), 4u);
  // Q's three sites are overhang 2 (tail only, 2), overhang 1 (G against C plus the tail, 2) and
  // the ordinary comparison (GG against CG, 1). All of P's sites come before them, because
  // position 1 is worked through record by record.
  EXPECT_EQ(Sites(sites.begin(), sites.begin() + 4), (Sites{{1, "P"}, {1, "Q"}, {1, "Q"}, {1, "Q"}}));
  for (std::size_t i = 4; i < sites.size(); ++i) EXPECT_GT(sites[i].first, 1);
}

TEST(Scan, MismatchLimits) {
  const std::string seq = "TTTTTTTTTTACGTACGTTTTTTTTTTTTTTTTT\n";
  struct Case {
    std::string pattern;
    int limit;
    bool found_at_11;
  };
  const Case cases[] = {
      {"ACGTACGT", 1, true},  {"AGGTACGT", 1, true}, {"AGGTAGGT", 1, false}, {"AGGTAGGT", 2, true},
      {"AGGTAGGA", 2, false}, {"NNNTANNT", 2, true}, {"acgtacgt", 1, true},
  };
  for (const Case& c : cases) {
    const ScanResult r = scan("M: " + c.pattern + "\n", seq, c.limit);
    bool found = false;
    // Only position 11 is looked at, since a pattern may pass elsewhere too: NNNTANNT differs from
    // a run of T only at its A.
    for (const auto& site : sites_of(r.table)) found = found || site.first == 11;
    EXPECT_EQ(found, c.found_at_11) << c.pattern << " limit " << c.limit;
  }
}

TEST(Scan, SitesFollowPositionThenMotifFileOrder) {
  const ScanResult r = scan("B: ACGT\nA: ACG\nC: CGTA\n", "TTTTTTTTTTACGTATTTTTTTTTTTTTTTTTTT\n", 1);
  Sites exact;
  for (const auto& s : sites_of(r.table))
    if (s.first >= 10 && s.first <= 12) exact.push_back(s);
  // B stands before A in the motif file, so sorting by name within a position would fail here.
  EXPECT_EQ(exact, (Sites{{11, "B"}, {11, "A"}, {12, "C"}}));
  for (std::size_t i = 1; i < r.table.size(); ++i) EXPECT_LE(r.table.position(i - 1), r.table.position(i));
}

// The window takes 21 characters, so at position 10 it holds letters 10 to 30 and position 11 is
// the first draining pass. The single expected site shows that the change of phase neither skips
// nor repeats a position.
TEST(Scan, SiteWhereTheSequenceFileEnds) {
  // 30 letters: the end of the file is met at window position 11.
  const ScanResult r = scan("M: GGCC\n", "TTTTTTTTTTGGCCTTTTTTTTTTTTTTTT\n", 1);
  EXPECT_EQ(sites_of(r.table), (Sites{{11, "M"}}));
  EXPECT_EQ(r.final_position, 31);
}

TEST(Scan, PlacesPastTheEndAreMismatches) {
  // GGCA at 28: GGC inside, then one place past the end.
  const Sites one = sites_of(scan("M: GGCA\n", "TTTTTTTTTTTTTTTTTTTTTTTTTTTGGC\n", 1).table);
  EXPECT_EQ(one, (Sites{{28, "M"}}));
  // Over the final GG both N fall past the end and cost 2, above the limit of 1.
  const Sites n = sites_of(scan("M: GGNN\n", "TTTTTTTTTTTTTTTTTTTTTTTTTTTTGG\n", 1).table);
  EXPECT_EQ(n, Sites{}) << "a pattern N past the end is a mismatch too";
}

TEST(Scan, FinalPositionCountsTheCharactersThatEnteredTheWindow) {
  struct Case {
    std::string sequence;
    std::int64_t final_position;
  };
  // The first fill takes any character of a line, later reads only letters. In the mixed case the
  // digits, the space and the letters up to k make 21, then ACGT adds 4 and AC adds 2, while the
  // space and 42 are skipped: 27 characters, final position 28. Line ends do not count, and a
  // leading 0x1a ends the sequence at once.
  const Case cases[] = {
      {std::string(21, 'A') + "\n", 22},
      {std::string(1000, 'C'), 1001},
      {std::string(60, 'G') + "\n" + std::string(60, 'T') + "\n", 121},
      {"12345 7890abcdefghijkACGT 42\nAC\n", 28},
      {"ACGT\n", 5},
      {"", 1},
      {"\n", 1},
      {"\x1a"
       "ACGTACGTACGTACGTACGTACGT",
       1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scan("M: ACGT\n", c.sequence, 2).final_position, c.final_position) << c.sequence;
}

// A pattern of no letters ends a pass just as the end of the motif file does, so record B is not
// reached. The window still moves through all 40 letters, which gives 41.
TEST(Scan, EmptyMotifFileOrEmptyFirstPatternGivesNoSite) {
  for (const std::string motifs : {"", "A:\nB: ACGT\n", "A: 9ACGT\nB: ACGT\n"}) {
    const ScanResult r = scan(motifs, std::string(40, 'A') + "\n", 2);
    EXPECT_EQ(r.hit_count(), 0u) << motifs;
    EXPECT_EQ(r.final_position, 41);
  }
}

TEST(Scan, NonLettersAmongTheFirst21MatchOnlyN) {
  const std::string seq = "A-1GTTTTTTTTTTTTTTTTTTT\n";
  const Sites wild = sites_of(scan("M: ANNG\n", seq, 1).table);
  ASSERT_FALSE(wild.empty());
  // This is the ordinary site: overhang 1 sets NNG against A-1, one mismatch, and the tail makes
  // it 2, above the limit.
  EXPECT_EQ(wild.front(), (std::pair<std::int64_t, std::string>{1, "M"}));
  // Against G, the dash and the digit are two mismatches.
  for (const auto& site : sites_of(scan("M: AGGG\n", seq, 1).table)) EXPECT_NE(site.first, 1);
}

TEST(Scan, LongSequencesAndManySites) {
  const std::int64_t length = 100000;
  const ScanResult r = scan("M: AAAA\n", std::string(length, 'A') + "\n", 1);
  // Overhang 1 at position 1, then an ordinary site at 1 .. length - 2 (the
  // last with one place past the end).
  ASSERT_EQ(r.hit_count(), static_cast<std::size_t>(length - 1));
  EXPECT_EQ(r.table.position(0), 1);
  EXPECT_EQ(r.table.position(1), 1);
  // A start at length - 1 has two places past the end and fails, yet the window still drains to
  // length + 1.
  EXPECT_EQ(r.table.position(r.hit_count() - 1), length - 2);
  EXPECT_EQ(r.final_position, length + 1);
}

class RecordingTrace : public StepTrace {
 public:
  void echo_line(std::string_view line) override { events.push_back("echo " + std::string(line)); }
  void record_read(std::string_view name, int counter, std::string_view pattern) override {
    events.push_back("trace " + std::string(name) + ", " + std::to_string(counter) + ", " +
                     std::string(pattern));
  }
  // Echoes and traces share one list, so a test also checks how the two kinds of call interleave.
  std::vector<std::string> events;
};

TEST(Scan, StepTraceInTheReadingPhaseOnly) {
  RecordingTrace trace;
  // 22 letters: positions 1 and 2 belong to the reading phase, 3 to 22 to the draining phase.
  const std::string seq = "CCCCCCCCCCCCCCCCCCCCCC\n";
  scan("A: CCG\nB: GGGG\n", seq, 1, &trace);
  // Reading a record leaves the counter at 0, so B shows 0 although CCG against CCC had just
  // counted 1. The read that meets the end of the file echoes an empty line and leaves the counter
  // alone, so it shows GGGG's 2.
  const std::vector<std::string> pass1 = {"echo A: CCG\n", "trace A, 0, CCG", "echo B: GGGG\n",
                                          "trace B, 0, GGGG", "echo ",
                                          // The last ordinary count: GGGG stops at limit + 1.
                                          "trace , 2, "};
  std::vector<std::string> expected = pass1;
  expected.insert(expected.end(), pass1.begin(), pass1.end());
  for (int p = 3; p <= 22; ++p) {
    expected.push_back("echo A: CCG\n");
    expected.push_back("echo B: GGGG\n");
    expected.push_back("echo ");
  }
  EXPECT_EQ(trace.events, expected);
}

TEST(Scan, ShortSequenceIsAllDrainingPhase) {
  RecordingTrace trace;
  const ScanResult r = scan("A: TAC\n", "ACG\n", 1, &trace);
  // Overhang 1: AC against AC plus the tail; no trace, but an echo per pass.
  EXPECT_EQ(sites_of(r.table), (Sites{{1, "A"}}));
  EXPECT_EQ(r.final_position, 4);
  // Three letters give three passes, at positions 1 to 3, each echoing the record and then the end
  // of the file.
  EXPECT_EQ(trace.events, (std::vector<std::string>{"echo A: TAC\n", "echo ", "echo A: TAC\n", "echo ",
                                                    "echo A: TAC\n", "echo "}));
}

TEST(Scan, EmptySequenceMakesNoPass) {
  RecordingTrace trace;
  const ScanResult r = scan("A: TAC\n", "", 1, &trace);
  EXPECT_EQ(r.hit_count(), 0u);
  EXPECT_EQ(r.final_position, 1);
  // Not even an echo: an empty window ends the scan before the motif file is read.
  EXPECT_TRUE(trace.events.empty());
}

}  // namespace
}  // namespace zelmor
