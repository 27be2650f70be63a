// The one-pass run against the run as it was made of its parts: the
// reference scan's table, then the reference lists or the reference file
// report over the sequence file read again. The same bytes for seeded
// random runs, every output mode, thread count and piece size, with the
// waiting display held in memory or spilled to a temporary file.

#include "report/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "report/lists.h"
#include "scan/scan.h"

namespace zelmor {
namespace {

std::string run_in_parts(const std::string& motifs, const std::string& sequence, int limit, int mode) {
  std::stringbuf motif_buf(motifs), sequence_buf(sequence);
  TextReader motif_reader(motif_buf), sequence_reader(sequence_buf);
  const ScanResult result = scan_reference(motif_reader, sequence_reader, limit);
  std::ostringstream out;
  if (result.hit_count() == 0) return out.str();
  if (mode == 1) {
    list_sites_on_screen_reference(out, result.table);
  } else {
    sequence_reader.rewind();
    write_file_report_reference(result.table, result.final_position, sequence_reader, out, mode);
  }
  return out.str();
}

struct OnePass {
  std::string bytes;
  bool sequence_at_end;
  bool motifs_at_start;
};

OnePass run_in_one_pass(const std::string& motifs, const std::string& sequence, int limit, int mode,
                        const RunOptions& options) {
  std::stringbuf motif_buf(motifs), sequence_buf(sequence);
  TextReader motif_reader(motif_buf), sequence_reader(sequence_buf);
  std::ostringstream out;
  scan_and_report(motif_reader, sequence_reader, limit, mode, out, options);
  OnePass run{out.str(), sequence_reader.get() == TextReader::kEnd, false};
  std::string first_line;
  std::string expected_line;
  for (int c = motif_reader.get(); c != TextReader::kEnd && c != '\n'; c = motif_reader.get())
    first_line += static_cast<char>(c);
  expected_line = motifs.substr(0, motifs.find('\n'));
  expected_line.erase(std::remove(expected_line.begin(), expected_line.end(), '\r'), expected_line.end());
  run.motifs_at_start = first_line == expected_line.substr(0, expected_line.find('\x1a'));
  return run;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + "/" +
         std::to_string(actual.size()) + ": expected ..." + expected.substr(from, 80) + "... got ..." +
         actual.substr(from, 80) + "...";
}

class RunMaker {
 public:
  explicit RunMaker(std::uint32_t seed) : rng_(seed) {}
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  std::string sequence_file(int letters) {
    static const char kJunk[] = {'\0', '\x01', '\xe9', '7', ' ', '-', '*', '\t', 'X', 'n'};
    static const char* const alphabets[] = {"ACGT", "ACGTNacgtn", "AACCGGTTRY"};
    const std::string alphabet = alphabets[below(3)];
    std::string out;
    const int first_line = below(3) == 0 ? below(30) : letters;
    for (int i = 0; i < first_line; ++i)
      out += i < 21 && below(8) == 0
                 ? kJunk[below(10)]
                 : alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
    out += below(4) == 0 ? "\r\n" : "\n";
    for (int i = first_line; i < letters; ++i) {
      out += alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
      if (below(40) == 0) out += below(2) ? "\n" : " 12 ";
    }
    if (below(5) == 0)
      out +=
          "\x1a"
          "ACGT";
    return out;
  }

  std::string motif_file(const std::string& sequence, int records) {
    std::string letters;
    for (char c : sequence)
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += c;
    std::string out;
    for (int r = 0; r < records; ++r) {
      std::string pattern;
      const int n = 1 + below(20);
      const int from = letters.empty() ? 0 : below(static_cast<int>(letters.size()));
      for (int i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(from + i);
        pattern += at < letters.size() && below(5) != 0 ? letters[at] : "ACGTNRx"[below(7)];
      }
      // Names of every length, the same name twice now and then.
      std::string name;
      if (below(10) == 0) {
        name.append("SAME");
      } else {
        name.append("M").append(std::to_string(r)).append(static_cast<std::size_t>(below(12)), 'x');
      }
      out.append(name).append(": ").append(pattern).append("\n");
    }
    return out;
  }

 private:
  std::mt19937 rng_;
};

TEST(OnePassRun, SameBytesAsTheRunInParts) {
  // These sequences are far too short to be shared out over threads by
  // themselves: all but the defaults are shared out however short.
  const RunOptions shares[] = {
      {1, std::size_t{1} << 18, std::size_t{16} << 20, true},  // the defaults on one thread
      {3, 1, 0, true, 0},        // a block a piece, every display spilled to a file
      {4, 5000, 100, false, 0},  // a few blocks a piece, spilled part way
      {0, std::size_t{1} << 18, std::size_t{16} << 20, true},  // every CPU, or one for a short sequence
      {16, 300, 7, true, 0},
  };
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    RunMaker make(seed);
    static const int lengths[] = {0, 1, 20, 21, 22, 49, 50, 51, 100, 101, 777, 3000, 20000};
    const int length = lengths[make.below(13)];
    const std::string sequence = make.sequence_file(length);
    const std::string motifs = make.motif_file(sequence, 1 + make.below(seed % 4 == 0 ? 150 : 12));
    for (int limit = 0; limit <= 2; ++limit) {
      for (int mode : {0, 1, 2}) {
        const std::string expected = run_in_parts(motifs, sequence, limit, mode);
        for (const RunOptions& options : shares) {
          const OnePass run = run_in_one_pass(motifs, sequence, limit, mode, options);
          EXPECT_TRUE(run.bytes == expected)
              << "seed " << seed << ", " << length << " letters, limit " << limit << ", mode " << mode << ", "
              << options.threads << " threads from " << options.comparisons_for_threads
              << " comparisons, pieces of " << options.piece_comparisons << ", spill at "
              << options.spill_memory << ": " << first_difference(expected, run.bytes);
          EXPECT_TRUE(run.sequence_at_end) << "seed " << seed;
          EXPECT_TRUE(run.motifs_at_start) << "seed " << seed;
        }
      }
    }
  }
}

// A sequence that goes on past the first look the run takes at it (which
// only tells a short sequence from a long one): the pieces cut from what
// was looked at and from what is read afterwards join up.
TEST(OnePassRun, SameBytesWhenTheSequenceGoesOnPastTheFirstLook) {
  RunMaker make(7);
  const std::string sequence = make.sequence_file(70000);
  // So many records that a look of 1 MB would take all of it in.
  const std::string motifs = make.motif_file(sequence, 90);
  const std::string expected = run_in_parts(motifs, sequence, 1, 2);
  for (const RunOptions& options : {RunOptions{1, std::size_t{1} << 18, std::size_t{16} << 20, true},
                                    RunOptions{4, 50000, 100, true}}) {
    const OnePass run = run_in_one_pass(motifs, sequence, 1, 2, options);
    EXPECT_TRUE(run.bytes == expected) << options.threads << " threads: " << first_difference(expected, run.bytes);
    EXPECT_TRUE(run.sequence_at_end);
  }
}

// Stretches dense in sites (a run of A, where AAAAAA matches everywhere)
// between sparse ones: the display after the position list waits partly as
// text drawn already and partly as letters and sites, and the two come out
// in order, whatever the pieces, the threads and the memory for each.
TEST(OnePassRun, StretchesDenseAndSparseInSitesComeOutInOrder) {
  std::mt19937 rng(11);
  std::string sequence;
  for (int stretch = 0; stretch < 24; ++stretch) {
    const int letters = 300 + static_cast<int>(rng() % 1500);
    for (int i = 0; i < letters; ++i) sequence += stretch % 2 == 0 ? "ACGT"[rng() % 4] : 'A';
    sequence += '\n';
  }
  const std::string motifs = "As: AAAAAA\nM1: ACGTTGCA\nM2: GGATCC\n";
  const RunOptions shares[] = {
      {1, std::size_t{1} << 18, std::size_t{16} << 20, true},
      {1, 2000, 100, true},    // small pieces, the texts spilled part way
      {3, 700, 0, true},       // everything waiting in a file
      {8, 3000, 1000, false},  // across memory and file, on many threads
  };
  for (int limit : {0, 1}) {
    const std::string expected = run_in_parts(motifs, sequence, limit, 2);
    for (const RunOptions& options : shares) {
      const OnePass run = run_in_one_pass(motifs, sequence, limit, 2, options);
      EXPECT_TRUE(run.bytes == expected) << "limit " << limit << ", " << options.threads << " threads, pieces of "
                                         << options.piece_comparisons << ", spill at " << options.spill_memory
                                         << ": " << first_difference(expected, run.bytes);
    }
  }
}

// A position list of megabytes, which goes to the output in large parts
// collected over many pieces, and the display after it.
TEST(OnePassRun, APositionListOfMegabytesComesOutWhole) {
  const std::string sequence(400'000, 'A');
  const std::string motifs = "A: A\n";
  const std::string expected = run_in_parts(motifs, sequence, 0, 2);
  ASSERT_GT(expected.size(), std::size_t{3} << 20);
  for (const RunOptions& options : {RunOptions{1, std::size_t{1} << 18, std::size_t{16} << 20, true},
                                    RunOptions{4, 20000, std::size_t{1} << 20, true}}) {
    const OnePass run = run_in_one_pass(motifs, sequence, 0, 2, options);
    EXPECT_TRUE(run.bytes == expected)
        << options.threads << " threads: " << first_difference(expected, run.bytes);
  }
}

// A stream that takes its first `room` bytes and fails every write after
// them, as a disk that fills up.
class FillingUp : public std::streambuf {
 public:
  explicit FillingUp(std::size_t room) : room_(room) {}
  const std::string& taken() const { return taken_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto size = static_cast<std::size_t>(n);
    if (taken_.size() + size > room_) return 0;
    taken_.append(s, size);
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t room_;
  std::string taken_;
};

// Runs long enough to be shared out over threads by themselves, where the
// display that follows the position list waits as letters and sites, or as
// text where the sites are dense, and is drawn after the list by every
// thread, many kept pieces to a piece: the same bytes as the run in parts
// whatever part of it waits in memory, with no site at all, with dense
// stretches beside sparse ones; a display alone whose first site comes late,
// after text that waits in a file, and the screen list (shorter runs, shared
// out all the same); and on a disk that fills up in the middle of the
// display, where the stream tells of it.
TEST(OnePassRun, RunsSharedOutOverThreadsComeOutAsInParts) {
  std::mt19937 rng(23);
  const auto letters = [&rng](std::size_t n, char only) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      out += only != 0 ? only : "ACGT"[rng() % 4];
      if (i % 60 == 59) out += '\n';
    }
    return out;
  };
  // Enough comparisons to be shared out: 120,000 letters and 40 motifs.
  const std::string sparse = letters(120'000, 0);
  std::string motifs;
  for (int m = 0; m < 39; ++m) {
    std::string pattern;
    const std::size_t at = rng() % (sparse.size() - 40);
    for (std::size_t i = at; pattern.size() < static_cast<std::size_t>(10 + m % 9); ++i)
      if (sparse[i] != '\n') pattern += sparse[i];
    motifs.append("M").append(std::to_string(m)).append(": ").append(pattern).append("\n");
  }
  std::string no_site;
  for (int m = 0; m < 40; ++m)
    no_site.append("N").append(std::to_string(m)).append(": AAAAAAAAAAAAAAAAAAAA\n");
  std::string mixed;
  for (int stretch = 0; stretch < 12; ++stretch)
    mixed += letters(10'000 + rng() % 5000, stretch % 3 == 1 ? 'A' : 0);
  const std::string late = letters(30'000, 'T') + sparse.substr(0, 6'000);
  const std::string short_sparse = sparse.substr(0, 20'000);
  struct Case {
    const char* what;
    std::string sequence;
    std::string motifs;
    int mode;
    RunOptions options;
  };
  const Case cases[] = {
      {"all in memory", sparse, motifs, 2, {4, std::size_t{1} << 21, std::size_t{8} << 20, true}},
      {"small pieces", sparse, motifs, 2, {8, 50'000, std::size_t{8} << 20, false}},
      {"memory short, then a file", sparse, motifs, 2, {4, 50'000, 10'000, true}},
      {"nothing in memory", sparse, motifs, 2, {3, 80'000, 0, true}},
      {"no site", sparse, no_site, 2, {4, 50'000, std::size_t{8} << 20, true}},
      {"dense beside sparse", mixed, motifs + "As: AAAAAA\n", 2, {4, 40'000, 30'000, true}},
      {"display alone, its first site late", late, motifs, 0, {4, 20'000, 30'000, true, 0}},
      {"screen list", short_sparse, motifs, 1, {4, 20'000, 0, true, 0}},
  };
  std::map<std::tuple<std::string, std::string, int>, std::string> in_parts;
  const auto expected_of = [&in_parts](const std::string& sequence, const std::string& motifs, int mode) {
    std::string& expected = in_parts[{sequence, motifs, mode}];
    if (expected.empty()) expected = run_in_parts(motifs, sequence, 1, mode);
    return expected;
  };
  for (const Case& c : cases) {
    const std::string expected = expected_of(c.sequence, c.motifs, c.mode);
    EXPECT_EQ(expected.empty(), std::string(c.what) == "no site") << c.what;
    const OnePass run = run_in_one_pass(c.motifs, c.sequence, 1, c.mode, c.options);
    EXPECT_TRUE(run.bytes == expected) << c.what << ": " << first_difference(expected, run.bytes);
    EXPECT_TRUE(run.sequence_at_end) << c.what;
  }
  // A disk that fills up part way through the display, of a position list's
  // run and of a display alone.
  for (int mode : {2, 0}) {
    const std::string expected = expected_of(sparse, motifs, mode);
    const std::size_t list_end = mode == 2 ? expected.find("-----+") : 0;
    ASSERT_NE(list_end, std::string::npos);
    for (std::size_t room : {list_end + 1000, expected.size() / 2, expected.size() - 10}) {
      std::stringbuf motif_buf(motifs), sequence_buf(sparse);
      TextReader motif_reader(motif_buf), sequence_reader(sequence_buf);
      FillingUp disk(room);
      std::ostream out(&disk);
      scan_and_report(motif_reader, sequence_reader, 1, mode, out, {4, 50'000, std::size_t{8} << 20, true});
      EXPECT_TRUE(out.bad()) << "mode " << mode << ", room for " << room;
      EXPECT_LE(disk.taken().size(), room);
      EXPECT_TRUE(expected.compare(0, disk.taken().size(), disk.taken()) == 0)
          << "mode " << mode << ", room for " << room;
    }
  }
}

// A file that another program rewrites while the run goes on: whoever reads
// it again from the start gets the new bytes.
class RewrittenFile : public std::stringbuf {
 public:
  RewrittenFile(const std::string& before, const std::string& after)
      : std::stringbuf(before), after_(after) {}

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    str(after_);
    return std::stringbuf::seekoff(off, dir, which);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    str(after_);
    return std::stringbuf::seekpos(pos, which);
  }

 private:
  std::string after_;
};

TEST(OnePassRun, ASequenceFileRewrittenDuringTheRunCannotGarbleTheDisplay) {
  const std::string motifs = "TATA: TATAAT\nCAAT: GGCCAATCT\n";
  std::string before;
  for (int i = 0; i < 40; ++i) before += "ACGTTATAATGGCCAATCTTGCA\n";
  const std::string after(before.size(), 'C');
  for (int mode : {0, 2}) {
    const std::string expected = run_in_parts(motifs, before, 2, mode);
    ASSERT_NE(expected.find("TATA"), std::string::npos);
    std::stringbuf motif_buf(motifs);
    RewrittenFile sequence_buf(before, after);
    TextReader motif_reader(motif_buf), sequence_reader(sequence_buf);
    std::ostringstream out;
    scan_and_report(motif_reader, sequence_reader, 2, mode, out, {});
    EXPECT_EQ(out.str(), expected) << "mode " << mode;
  }
}

// A pipe: its bytes come once, and any seek fails.
class Pipe : public std::stringbuf {
 public:
  explicit Pipe(const std::string& bytes) : std::stringbuf(bytes) {}

 protected:
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return pos_type(-1);
  }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }
};

TEST(OnePassRun, TheDisplayAfterThePositionListNeedsNoSecondReadingOfAPipe) {
  RunMaker make(77);
  const std::string sequence = make.sequence_file(20000);
  const std::string motifs = make.motif_file(sequence, 30);
  for (std::size_t memory : {std::size_t{8} << 20, std::size_t{0}, std::size_t{600}}) {
    const std::string expected = run_in_parts(motifs, sequence, 1, 2);
    ASSERT_FALSE(expected.empty()) << "no sites to draw";
    std::stringbuf motif_buf(motifs);
    Pipe sequence_buf(sequence);
    TextReader motif_reader(motif_buf), sequence_reader(sequence_buf);
    std::ostringstream out;
    scan_and_report(motif_reader, sequence_reader, 1, 2, out, {4, 3000, memory, true});
    EXPECT_TRUE(out.str() == expected)
        << "letters and sites in memory up to " << memory << ": " << first_difference(expected, out.str());
    EXPECT_TRUE(out.good());
  }
}

}  // namespace
}  // namespace zelmor
