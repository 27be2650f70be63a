/*
 * Runs scan_fast and the reference scan on the same motif and sequence text and demands equal
 * results over many thread counts and batch sizes, with and without AVX2. Three of the tests hand
 * their inputs to expect_same_as_reference, which scans once with the reference and once per entry
 * of kConfigurations. There run_fast also looks at where the scan left its two readers, and
 * difference turns a disagreement into text. CaseMaker draws the random inputs from one generator,
 * so a seed repeats its case only while the order of the draws stays the same.
 */
#include "scan/fast_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "tests/support/scan_strings.h"

namespace zelmor {
namespace {

ScanResult run_reference(const std::string& motifs, const std::string& sequence, int limit) {
  return test_support::scan_reference_strings(motifs, sequence, limit);
}

// A scan's result with the two promises scan_fast makes about its readers: the sequence read to
// its end, the motifs back at their first record.
struct FastRun {
  ScanResult result;
  bool sequence_at_end;
  bool motifs_at_start;
};

FastRun run_fast(const std::string& motifs, const std::string& sequence, int limit,
                 const FastScanOptions& options) {
  std::stringbuf motif_buf(motifs);
  std::stringbuf sequence_buf(sequence);
  TextReader motif_reader(motif_buf);
  TextReader sequence_reader(sequence_buf);
  // The scan runs here; both flags start as false and are set from what the readers give
  // afterwards.
  FastRun run{scan_fast(motif_reader, sequence_reader, limit, options), false, false};
  run.sequence_at_end = sequence_reader.get() == TextReader::kEnd;
  // Reading the first record again must work as at the start.
  std::stringbuf fresh_buf(motifs);
  TextReader fresh(fresh_buf);
  std::string name1, pattern1, name2, pattern2;
  int counter = 0;
  // The used reader is measured against a fresh one, not a fixed answer, so the check also holds
  // for an empty motif file, where both reads must give the same return value.
  const int n1 = read_motif_record(motif_reader, name1, pattern1, counter);
  const int n2 = read_motif_record(fresh, name2, pattern2, counter);
  run.motifs_at_start = n1 == n2 && name1 == name2 && pattern1 == pattern2;
  return run;
}

// The first differing entry, or an empty string when the two scans agree.
std::string difference(const ScanResult& expected, const ScanResult& actual) {
  std::ostringstream out;
  if (expected.final_position != actual.final_position)
    out << "final position " << expected.final_position << " vs " << actual.final_position << "; ";
  // Sites hold an index into this list, so equal lists and equal indices together mean equal
  // names.
  if (expected.table.names != actual.table.names) out << "name lists differ; ";
  // With 5 sites expected and 7 found, entries 0 to 4 are compared one by one and the count at the
  // end reports the rest.
  const std::size_t n = std::min(expected.hit_count(), actual.hit_count());
  for (std::size_t i = 0; i < n; ++i) {
    if (expected.table.position(i) != actual.table.position(i) ||
        expected.table.sites[i].name != actual.table.sites[i].name) {
      out << "entry " << i << ": " << expected.table.position(i) << " " << expected.table.name(i) << " vs "
          << actual.table.position(i) << " " << actual.table.name(i) << "; ";
      // One missing site shifts all that follow, so later entries would tell nothing new.
      break;
    }
  }
  if (expected.hit_count() != actual.hit_count())
    out << "hit count " << expected.hit_count() << " vs " << actual.hit_count();
  return out.str();
}

// Each entry gives threads, batch positions and AVX2. The default batch holds any sequence used
// here whole, so only the thread split cuts it. Three threads on 64 positions start at 0, 21 and
// 42. Batches of 7 and 1 are shorter than a 20-letter pattern, so one site's letters lie across
// several batches. With 0 threads, 200 positions are too few to share out and one thread takes
// them.
const FastScanOptions kConfigurations[] = {
    {1, kDefaultBatchPositions, true},
    {4, kDefaultBatchPositions, true},
    {3, 64, true},
    {1, 128, false},
    {0, 200, true},
    {7, 1000, false},
    {2, 1, true},
    {1, 7, true},
};

void expect_same_as_reference(const std::string& motifs, const std::string& sequence, int limit,
                              const std::string& label) {
  const ScanResult expected = run_reference(motifs, sequence, limit);
  // EXPECT, not ASSERT, lets the remaining configurations run after a failure, which shows whether
  // threads, batches or AVX2 make the difference.
  for (const FastScanOptions& options : kConfigurations) {
    const FastRun run = run_fast(motifs, sequence, limit, options);
    EXPECT_EQ(difference(expected, run.result), "")
        << label << ", limit " << limit << ", " << options.threads << " threads, batch "
        << options.batch_positions << (options.use_avx2 ? "" : ", portable") << "\nmotifs:\n"
        << motifs << "\nsequence:\n"
        << sequence;
    EXPECT_TRUE(run.sequence_at_end) << label;
    EXPECT_TRUE(run.motifs_at_start) << label;
  }
}

// Random inputs that reach every rule of the comparison: N and lower case on
// both sides, other letters, arbitrary bytes among the first characters,
// short first lines, sites hanging off either end, awkward motif files.
class CaseMaker {
 public:
  explicit CaseMaker(std::uint32_t seed) : rng_(seed) {}

  // Needs n of at least 1, or the range is empty. The standard fixes the output of mt19937 but not
  // of the distribution, so another standard library may give other cases for a seed.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  std::string pick_alphabet() {
    static const char* const alphabets[] = {"ACGT", "ACGTN", "ACGTacgtNn", "AACGTTRYXn", "AC", "acgtu"};
    return alphabets[below(6)];
  }

  char letter_from(const std::string& alphabet) {
    return alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
  }

  // With 100 letters and a first line of 12, the second loop adds 88. A first line drawn longer
  // than `letters` stays whole and nothing is added.
  std::string sequence_file(const std::string& alphabet, int letters) {
    std::string out;
    // First line: as it stands for its first 21 characters, so any byte may
    // come there; a short one lets the following letters fill the window.
    const int first_line = chance(50) ? letters : below(30);
    static const char junk[] = {'\0', '\x01', '\xe9', '\xff', '7', ' ', '-', '*', '\t', '\x7f'};
    for (int i = 0; i < first_line; ++i) {
      if (i < 21 && chance(10))
        out += junk[below(sizeof junk)];
      else
        out += letter_from(alphabet);
    }
    out += chance(20) ? "\r\n" : "\n";
    for (int i = first_line; i < letters; ++i) {
      out += letter_from(alphabet);
      if (chance(3)) out += chance(50) ? "\n" : " 12 ";
    }
    if (chance(70)) out += "\n";
    // The literal is in two pieces because a hex escape takes in every hex digit that follows,
    // here the A and C.
    if (chance(5))
      out +=
          "\x1a"
          "ACGTACGT\n";
    return out;
  }

  std::string pattern(const std::string& alphabet, const std::string& letters) {
    // One time in ten the length may reach 24, past the 20 letters a comparison looks at.
    const int n = 1 + below(chance(10) ? 24 : 20);
    std::string out;
    if (!letters.empty() && chance(75)) {
      // A piece of the sequence, perhaps running past either end, then a few changes.
      const int from = below(static_cast<int>(letters.size()) + 6) - 3;
      for (int i = 0; i < n; ++i) {
        // With 100 letters, `from` lies between -3 and 102; places before the first letter or past
        // the last take a random letter.
        const int at = from + i;
        const bool inside = at >= 0 && at < static_cast<int>(letters.size()) &&
                            (letters[static_cast<std::size_t>(at)] >= 'A');
        out += inside ? letters[static_cast<std::size_t>(at)] : letter_from(alphabet);
      }
      // Zero to three changes put patterns on both sides of the limits 1 and 2. The count is drawn
      // once, and a change may put back the same letter.
      for (int k = below(4); k > 0; --k) out[static_cast<std::size_t>(below(n))] = letter_from(alphabet);
    } else {
      for (int i = 0; i < n; ++i) out += letter_from(alphabet);
    }
    for (char& c : out) {
      // Bytes copied from the sequence can pass the test above without being letters, as '\x7f'
      // does.
      if (c < 'A' || (c > 'Z' && c < 'a') || c > 'z') c = 'A';
      if (chance(5)) c = 'N';
      // Every c is a letter by now, so this bit changes only its case: 'N' becomes 'n'.
      if (chance(5)) c = static_cast<char>(c ^ 0x20);
    }
    return out;
  }

  std::string motif_file(const std::string& alphabet, const std::string& letters) {
    std::string out;
    const int records = below(12);
    for (int r = 0; r < records; ++r) {
      if (chance(5)) out += "just some words\n";  // no punctuation: passed over
      if (chance(3)) out += "\n";
      std::string name(1, 'M');
      name += std::to_string(r);
      // Makes the name at least 20 characters long, more than the 14 bytes a stored name can have.
      if (chance(10)) name += "  with a long tail";
      // Several records of a file can end up without a name, while the table keeps each name once.
      if (chance(10)) name = "";
      if (chance(10)) name += " ";
      static const char separators[] = ":,;-=|#";
      out += name;
      // Draws from the seven marks only; the array's eighth byte is the closing NUL.
      out += separators[below(7)];
      out += chance(30) ? "\t " : " ";
      out += chance(3) ? std::string() : pattern(alphabet, letters);
      if (chance(10)) out += " 5' end";
      out += "\n";
    }
    if (chance(10)) out += "LAST: ACGT";  // no line feed: never read
    return out;
  }

 private:
  std::mt19937 rng_;
};

TEST(FastScan, SameAsReferenceOnRandomCases) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    CaseMaker make(seed);
    const std::string alphabet = make.pick_alphabet();
    // One case in five stays under 30 letters, where the ends of the sequence matter at most
    // starts.
    const int length = make.chance(20) ? make.below(30) : make.below(3000);
    const std::string sequence = make.sequence_file(alphabet, length);
    // The sequence has to come first, since most patterns are cut from its letters.
    const std::string motifs = make.motif_file(alphabet, test_support::window_letters(sequence));
    expect_same_as_reference(motifs, sequence, 1 + make.below(2), "seed " + std::to_string(seed));
    // Each failure prints both files in full, so the first failing seed is enough.
    if (HasFailure()) return;
  }
}

TEST(FastScan, SameAsReferenceWithManyRecords) {
  // Records are compared in groups of 64 to 512; the counts straddle the group sizes.
  for (int records : {63, 64, 65, 128, 129, 256, 257, 511, 513, 700}) {
    CaseMaker make(static_cast<std::uint32_t>(records));
    const std::string alphabet = "ACGTACGTNnacgtRX";
    const std::string sequence = make.sequence_file(alphabet, 300 + make.below(300));
    const std::string letters = test_support::window_letters(sequence);
    std::string motifs;
    for (int r = 0; r < records; ++r)
      motifs.append("R")
          .append(std::to_string(r))
          .append(": ")
          .append(make.pattern(alphabet, letters))
          .append("\n");
    // Odd counts run at limit 2 and even ones at 1, so 64 and 65 records differ in both.
    expect_same_as_reference(motifs, sequence, 1 + records % 2, std::to_string(records) + " records");
  }
}

TEST(FastScan, SameAsReferenceOnEdgeCases) {
  struct Case {
    std::string label;
    std::string motifs;
    std::string sequence;
  };
  // At 40000 letters the default batch exceeds the 8192 positions above which BatchScanner first
  // takes a sample to guess the room for sites; the batches of 1000 and fewer never do.
  const std::string long_sequence = [] {
    std::mt19937 rng(7);
    std::string s;
    for (int i = 0; i < 40000; ++i) s += "ACGT"[rng() % 4];
    return s + "\n";
  }();
  // An empty sequence makes scan_fast return before it reads a motif, so its name list stays
  // empty. The case with odd bytes gives its length because the NUL would otherwise end the string
  // after one character.
  const Case cases[] = {
      {"empty sequence", "A: ACGT\n", ""},
      {"only a line feed", "A: ACGT\n", "\n"},
      {"Ctrl-Z first", "A: ACGT\n",
       "\x1a"
       "ACGT\n"},
      {"empty motif file", "", "ACGTACGTACGTACGTACGTACGTACGT\n"},
      {"first pattern empty", "A:\nB: ACGT\n", "ACGTACGTACGTACGTACGTACGT\n"},
      {"one character", "A: A\nB: NN\nC: GA\n", "A\n"},
      {"shorter than the window", "A: TTAC\nB: ACGNN\nC: N\n", "ACGTAC\n"},
      {"exactly 21", "A: NNNNNNNNNNNNNNNNNNNN\nB: ACGT\n", "ACGTACGTACGTACGTACGTA\n"},
      {"64 and 65 letters", "A: AAAA\nB: ANNA\n", std::string(64, 'A') + "\n" + "A\n"},
      // Patterns no longer than the limit match wherever they lie inside, and
      // nowhere past the end, which here falls inside a block.
      {"63 letters, short patterns", "A: G\nB: NN\nC: c\n", std::string(63, 'C') + "\n"},
      {"127 letters, short patterns", "A: G\nB: NN\nC: c\n", std::string(127, 'C') + "\n"},
      {"all N", "A: NNNN\nB: AAAA\nC: nnnnnnnnnnnnnnnnnnnn\n", std::string(130, 'N') + "\n"},
      {"bytes in the first 21", "A: NNNG\nB: ANNNNNNNNNNNNNNNNNNN\n",
       std::string("A\0\xe9\xff-7 \t*GGGGGGGGGGGGGGGGGGGGGGG\n", 32)},
      // Already at the limit elsewhere, so one unseen last letter would drop them.
      {"20-letter sites at batch ends",
       "A: CC" + std::string(18, 'A') + "\nB: C" + std::string(19, 'a') + "\n", std::string(400, 'A') + "\n"},
      {"long sequence, many sites", "A: ACGTAC\nB: GGGCCC\nC: TTTT\n", long_sequence},
  };
  for (const Case& c : cases) {
    for (int limit : {1, 2}) expect_same_as_reference(c.motifs, c.sequence, limit, c.label);
  }
}

TEST(FastScan, SameAsReferenceAcrossManyBoundaries) {
  // Sites on both sides of batch and thread boundaries that fall at every
  // offset of a 64-position block.
  std::string sequence;
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) sequence += "ACGT"[rng() % 4];
  // Only the G and C of D can fail against these letters, so at limit 2 it is a site wherever its
  // N lie inside, which puts sites at every boundary. C is sure of one exact 20-letter site.
  const std::string motifs = "A: ACGTA\nB: CCCC\nC: " + sequence.substr(5000, 20) + "\nD: GNNNNNC\n";
  const ScanResult expected = run_reference(motifs, sequence, 2);
  ASSERT_GT(expected.hit_count(), 1000u);
  for (unsigned threads : {2u, 5u, 16u}) {
    // Sixteen threads on a batch of 64 get 4 starts each, so a 20-letter comparison reads through
    // several following ranges. The batch of 19999 is one short of the sequence's letters.
    for (std::size_t batch : {std::size_t{64}, std::size_t{4096}, std::size_t{19999}}) {
      const FastRun run = run_fast(motifs, sequence, 2, {threads, batch});
      EXPECT_EQ(difference(expected, run.result), "") << threads << " threads, batch " << batch;
    }
  }
}

}  // namespace
}  // namespace zelmor
