// The lists and the file report, made in pieces on several threads, against
// the straightforward block loop: the same bytes for seeded random hit
// tables and sequence files, for every thread count and piece size, and the
// sequence file read exactly as far.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "input/text_reader.h"
#include "report/fast_lists.h"
#include "report/fast_report_context.h"
#include "report/layout.h"
#include "report/lists.h"
#include "report/text_buffer.h"
#include "scan/fast_scan.h"
#include "scan/hit_table.h"

namespace zelmor {
namespace {

struct Output {
  std::string bytes;
  bool ended;          // the sequence reader had met the end
  std::string unread;  // what the sequence reader still gives
};

Output report_of(const HitTable& hits, std::int64_t final_position, const std::string& file, int mode,
                 const ReportOptions* options) {
  std::stringbuf source(file);
  TextReader sequence(source);
  std::ostringstream out;
  if (options) {
    write_file_report(hits, final_position, sequence, out, mode, *options);
  } else {
    write_file_report_reference(hits, final_position, sequence, out, mode);
  }
  Output result{out.str(), sequence.ended(), {}};
  for (int c = sequence.get(); c != TextReader::kEnd; c = sequence.get())
    result.unread += static_cast<char>(c);
  return result;
}

std::string screen_of(const HitTable& hits, const ReportOptions* options) {
  std::ostringstream out;
  if (options) {
    list_sites_on_screen(out, hits, *options);
  } else {
    list_sites_on_screen_reference(out, hits);
  }
  return out.str();
}

// Where two outputs part, with a little of each around it.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + "/" +
         std::to_string(actual.size()) + ": expected ..." + expected.substr(from, 80) + "... got ..." +
         actual.substr(from, 80) + "...";
}

std::vector<ReportOptions> shares_of_the_work() {
  struct Share {
    unsigned threads;
    std::size_t piece_blocks;
    std::size_t piece_sites;
  };
  // The defaults on one thread; every block and entry a piece of its own;
  // odd sizes on a few threads; more threads than pieces; all the CPUs.
  const Share shares[] = {
      {1, 256, 1u << 15}, {1, 1, 1}, {1, 3, 7},   {2, 1, 2},          {3, 2, 1},
      {4, 5, 4},          {7, 1, 3}, {16, 2, 64}, {0, 256, 1u << 15},
  };
  std::vector<ReportOptions> options;
  for (const Share& share : shares) {
    ReportOptions o;
    o.threads = share.threads;
    o.piece_blocks = share.piece_blocks;
    o.piece_sites = share.piece_sites;
    options.push_back(o);
  }
  return options;
}

std::string describe(const ReportOptions& o) {
  return "threads " + std::to_string(o.threads) + ", pieces of " + std::to_string(o.piece_blocks) +
         " blocks / " + std::to_string(o.piece_sites) + " sites";
}

// Seeded random inputs with the corners of the display in them.
class RandomReport {
 public:
  explicit RandomReport(std::uint32_t seed) : rng_(seed) {}

  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  // Names of every kind the table can hold: empty, one letter, the usual
  // 14 bytes at most, longer ones, bytes above 127 and control bytes.
  std::vector<std::string> names() {
    std::vector<std::string> names;
    const int count = 1 + below(12);
    for (int i = 0; i < count; ++i) {
      std::string name;
      const int kind = below(10);
      const int length = kind == 0   ? 0
                         : kind == 1 ? 1 + below(2)
                         : kind == 2 ? 15 + below(30)
                                     : 1 + below(14);
      for (int k = 0; k < length; ++k) {
        const int pick = below(20);
        name += pick == 0   ? static_cast<char>(0x80 + below(128))
                : pick == 1 ? static_cast<char>(1 + below(31))
                            : static_cast<char>('A' + below(26));
      }
      names.push_back(name);
    }
    return names;
  }

  // Positions that never decrease, in stacks of up to 9 (so line 5 takes
  // several), with gaps that leave whole blocks without a site, and some
  // past the end of the sequence; or, now and then, in any order: anywhere,
  // or coming back to a few neighbouring positions, where the stacking of
  // the marker lines depends on the order.
  HitTable table(std::int64_t final_position) {
    HitTable hits;
    hits.names = names();
    const int sites = below(8) == 0 ? 0 : 1 + below(400);
    const int order = below(10);  // 0: anywhere, 1 and 2: around a slowly moving place
    std::int64_t position = below(4) == 0 ? -2 + below(4) : 1 + below(5);
    std::int64_t around = position;
    for (int i = 0; i < sites; ++i) {
      if (order == 0) {
        position = -5 + below(static_cast<int>(final_position) + 80);
      } else if (order <= 2) {
        if (below(6) == 0) around += below(8);
        position = around + below(3);
      } else if (below(3) != 0) {
        const int gap = below(6) == 0 ? below(160) : below(4);
        position += gap;
      }
      hits.sites.push_back(
          {position, static_cast<std::uint32_t>(below(static_cast<int>(hits.names.size())))});
    }
    return hits;
  }

  // The sequence file: letters of both cases in lines of any length, other
  // bytes between them, carriage returns, and now and then a Ctrl-Z; either
  // about as many letters as the display shows, or fewer, or more.
  std::string sequence_file(std::int64_t final_position) {
    std::string file;
    const int plan = below(4);
    const std::int64_t letters = plan == 0   ? below(static_cast<int>(final_position) + 1)
                                 : plan == 1 ? final_position + below(120)
                                             : std::max<std::int64_t>(final_position - 1, 0);
    const int line = 1 + below(80);
    static const char kOther[] = "0123456789 \t-*.,;\r\x01\xff\xc3";
    for (std::int64_t i = 0; i < letters; ++i) {
      if (below(25) == 0) file += kOther[below(sizeof kOther - 1)];
      file += "ACGTNacgtnRYx"[below(13)];
      if (i % line == line - 1) file += below(2) ? "\n" : "\r\n";
    }
    if (below(6) == 0) file += std::string("\x1a") + "ACGTACGT";
    return file;
  }

  // P from a single block up to a dozen blocks, the block corners first.
  std::int64_t final_position() {
    // Up to block 50 and beyond it, where the end number is gone and a cut
    // ruler line may stop just before or after column 46.
    static const std::int64_t kCorners[] = {0,   1,   2,   49,   50,   51,   52,   99,   100,
                                            101, 150, 151, 2501, 2545, 2546, 2547, 3046, 3050};
    if (below(3) == 0) return kCorners[below(sizeof kCorners / sizeof kCorners[0])];
    return 1 + below(600);
  }

 private:
  std::mt19937 rng_;
};

TEST(FastFileReport, GivesTheReferenceBytesForRandomTablesAndSequences) {
  const std::vector<ReportOptions> shares = shares_of_the_work();
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    RandomReport random(seed);
    const std::int64_t final_position = random.final_position();
    const HitTable hits = random.table(final_position);
    const std::string file = random.sequence_file(final_position);
    const int mode = random.below(2) ? 2 : 0;
    const Output expected = report_of(hits, final_position, file, mode, nullptr);
    for (const ReportOptions& options : shares) {
      const Output actual = report_of(hits, final_position, file, mode, &options);
      const std::string what = "seed " + std::to_string(seed) + ", P = " + std::to_string(final_position) +
                               ", " + std::to_string(hits.size()) + " sites, mode " + std::to_string(mode) +
                               ", " + describe(options);
      ASSERT_TRUE(actual.bytes == expected.bytes)
          << what << ": " << first_difference(expected.bytes, actual.bytes);
      EXPECT_EQ(actual.ended, expected.ended) << what;
      EXPECT_EQ(actual.unread, expected.unread) << what << ": the sequence file must be read exactly as far";
    }
  }
}

// A block's marker lines are stacked one way up to about a thousand sites
// and another way past that: blocks on either side of the change, in
// ascending order and in any order, in a display of several blocks and in a
// single one.
TEST(FastFileReport, GivesTheReferenceBytesForBlocksOfManySites) {
  struct Case {
    int sites;
    std::int64_t final_position;  // 40: a single block; 140: three
    bool ascending;
  };
  const Case cases[] = {
      {1023, 140, true},  {1024, 140, true}, {1023, 140, false}, {1024, 140, false},
      {2600, 140, false}, {1023, 40, false}, {1024, 40, true},   {2600, 40, false},
  };
  const std::vector<ReportOptions> shares = shares_of_the_work();
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    HitTable hits;
    hits.names = {"a", "motif", "a longer name than most"};
    for (int i = 0; i < c.sites; ++i) {
      // In the second block of three, or around the single block's end.
      const std::int64_t position = c.final_position > 50 ? 51 + static_cast<std::int64_t>(rng() % 50)
                                                          : 30 + static_cast<std::int64_t>(rng() % 20);
      hits.sites.push_back({position, static_cast<std::uint32_t>(rng() % 3)});
    }
    if (c.ascending)
      std::stable_sort(hits.sites.begin(), hits.sites.end(),
                       [](const Hit& a, const Hit& b) { return a.position < b.position; });
    std::string file;
    for (std::int64_t i = 0; i < c.final_position; ++i) file += "ACGT"[rng() % 4];
    const Output expected = report_of(hits, c.final_position, file, 2, nullptr);
    for (const ReportOptions& options : shares) {
      const Output actual = report_of(hits, c.final_position, file, 2, &options);
      ASSERT_TRUE(actual.bytes == expected.bytes)
          << c.sites << " sites, P = " << c.final_position
          << (c.ascending ? ", ascending, " : ", any order, ") << describe(options) << ": "
          << first_difference(expected.bytes, actual.bytes);
    }
  }
}

TEST(FastScreenList, GivesTheReferenceBytesForRandomTables) {
  const std::vector<ReportOptions> shares = shares_of_the_work();
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    RandomReport random(seed);
    const HitTable hits = random.table(random.final_position());
    const std::string expected = screen_of(hits, nullptr);
    for (const ReportOptions& options : shares)
      ASSERT_EQ(screen_of(hits, &options), expected) << "seed " << seed << ", " << describe(options);
  }
}

// The position list writes its numbers eight digits at a time and carries
// their digit count from one entry to the next: every way a number can
// change must give its "%d".
TEST(FastFileReport, WritesEveryPositionAsPercentD) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Run {
    std::int64_t from;
    int steps;  // positions from, from + step, ... with steps of 0 to 12
  };
  const Run runs[] = {
      {0, 40},                 // from zero, through the first carries
      {95, 30},                // into three digits
      {99999990, 30},          // eight digits to nine
      {9999999999990, 30},     // thirteen to fourteen
      {999999999999990, 30},   // fifteen digits to sixteen
      {9999999999999990, 30},  // sixteen to seventeen, past two times eight
      {kMax - 40, 10},         // the largest positions
      {-30, 20},               // negative ones, then zero and up
      {kMin, 3},
  };
  std::mt19937 rng(7);
  HitTable hits;
  hits.names = {"N"};
  for (const Run& run : runs) {
    std::int64_t position = run.from;
    for (int i = 0; i < run.steps; ++i) {
      hits.sites.push_back({position, 0});
      const std::int64_t step = static_cast<std::int64_t>(rng() % 13);
      if (position > kMax - step) break;
      position += step;
    }
  }
  hits.sites.push_back({12, 0});  // a fall back to a small number
  hits.sites.push_back({1000, 0});

  std::string expected;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    expected += std::to_string(hits.position(i)) + ", ";
    if (i > 0 && i % 12 == 0) expected += "\n\r";
  }
  expected += "\n\r";
  // Two blocks, so that the display draws only the sites up to position 100.
  const Output reference = report_of(hits, 51, "ACGT", 2, nullptr);
  ASSERT_GE(reference.bytes.size(), expected.size());
  EXPECT_EQ(reference.bytes.substr(0, expected.size()), expected);
  for (const ReportOptions& options : shares_of_the_work())
    EXPECT_EQ(report_of(hits, 51, "ACGT", 2, &options).bytes, reference.bytes) << describe(options);
}

// A scan's table as big as a phage genome gives: thousands of blocks, stacks
// of every height, many pieces on many threads.
TEST(FastFileReport, GivesTheReferenceBytesForAScannedSequence) {
  std::mt19937 rng(11);
  std::string sequence;
  for (int i = 0; i < 60000; ++i) {
    sequence += "ACGT"[rng() % 4];
    if (i % 60 == 59) sequence += '\n';
  }
  std::string motifs;
  for (int m = 0; m < 60; ++m) {
    std::string pattern;
    for (std::uint32_t n = 5 + rng() % 8, k = 0; k < n; ++k) pattern += "ACGT"[rng() % 4];
    motifs.append("M").append(std::to_string(m)).append(": ").append(pattern).append("\n");
  }
  std::stringbuf motif_buf(motifs);
  std::stringbuf sequence_buf(sequence);
  TextReader motif_reader(motif_buf);
  TextReader sequence_reader(sequence_buf);
  const ScanResult scanned = scan_fast(motif_reader, sequence_reader, 2);
  ASSERT_GT(scanned.hit_count(), 60000u) << "the case should stack sites";

  const Output expected = report_of(scanned.table, scanned.final_position, sequence, 2, nullptr);
  for (const ReportOptions& options : shares_of_the_work()) {
    if (options.piece_blocks == 1 && options.threads == 1) continue;  // slow and no different
    const Output actual = report_of(scanned.table, scanned.final_position, sequence, 2, &options);
    ASSERT_TRUE(actual.bytes == expected.bytes)
        << describe(options) << ": " << first_difference(expected.bytes, actual.bytes);
    EXPECT_EQ(actual.ended, expected.ended) << describe(options);
  }
}

// Ruler labels of five to seven digits, and a last block cut just before,
// at and after the column where the start number's scale ends.
TEST(FastFileReport, GivesTheReferenceBytesForAMillionPositions) {
  std::mt19937 rng(5);
  std::string sequence;
  for (int i = 0; i < 1000050; ++i) {
    sequence += "ACGTacgt"[rng() % 8];
    if (i % 70 == 69) sequence += "\r\n";
  }
  HitTable hits;
  hits.names = {"TATA", "CAAT", "GCBOX", "A"};
  for (std::int64_t position = 1; position <= 1000060;
       position += 1 + static_cast<std::int64_t>(rng() % 400)) {
    for (std::uint32_t stack = rng() % 8; stack-- > 0;)
      hits.sites.push_back({position, static_cast<std::uint32_t>(rng() % 4)});
  }
  for (const std::int64_t final_position : {1000045, 1000046, 1000047}) {
    const Output expected = report_of(hits, final_position, sequence, 2, nullptr);
    for (const ReportOptions& options : shares_of_the_work()) {
      if (options.piece_blocks < 5) continue;  // slow and no different
      const Output actual = report_of(hits, final_position, sequence, 2, &options);
      ASSERT_TRUE(actual.bytes == expected.bytes) << "P = " << final_position << ", " << describe(options)
                                                  << ": " << first_difference(expected.bytes, actual.bytes);
      EXPECT_EQ(actual.unread, expected.unread) << "P = " << final_position << ", " << describe(options);
    }
  }
}

// A marker name is put in its place over a line made blank beforehand and
// copied in 16 bytes at a time, the bytes past it blank: names of every
// length up to past 16, each followed by a site that aims at every column
// from the same one to 47 further, so that the next name follows directly,
// touches it or stands after a gap of any width; on line 0 and, stacked
// over the same sites, on line 1, and with a third site at column 50.
TEST(FastFileReport, PlacesMarkerNamesOfEveryLengthAfterEveryGap) {
  HitTable hits;
  for (int length = 0; length <= 20; ++length)
    hits.names.push_back(std::string(length, static_cast<char>('a' + length)));
  std::int64_t block = 0;
  for (std::uint32_t first = 0; first <= 20; ++first) {
    for (std::int64_t gap = 0; gap <= 47; ++gap, ++block) {
      const std::int64_t at = kBlockWidth * block + 1 + first % 3;
      const auto second = static_cast<std::uint32_t>((first + gap) % 21);
      const auto last = static_cast<std::uint32_t>(gap % 21);
      const std::int64_t end = kBlockWidth * (block + 1);
      if (gap % 2 == 0) {
        hits.sites.insert(hits.sites.end(), {Hit{at, first}, Hit{at + gap, second}, Hit{end, last}});
      } else {
        hits.sites.insert(hits.sites.end(), {Hit{at, first}, Hit{at, second}, Hit{at + gap, second},
                                             Hit{at + gap, first}, Hit{end, last}});
      }
    }
  }
  const std::int64_t final_position = kBlockWidth * block;
  std::string file;
  for (std::int64_t i = 0; i < final_position; ++i) file += "ACGT"[i % 4];
  const Output expected = report_of(hits, final_position, file, 0, nullptr);
  for (const ReportOptions& options : shares_of_the_work()) {
    if (options.piece_blocks == 1 && options.threads == 1) continue;  // slow and no different
    const Output actual = report_of(hits, final_position, file, 0, &options);
    ASSERT_TRUE(actual.bytes == expected.bytes)
        << describe(options) << ": " << first_difference(expected.bytes, actual.bytes);
  }
}

// Blocks whose marker lines take unusual room: many sites at one place
// (nearly all on line 5, past what the lines' counts hold in one register),
// and the single block of a short display, whose sites may aim far beyond
// its 50 columns.
TEST(FastFileReport, GivesTheReferenceBytesForCrowdedAndFarReachingMarkers) {
  struct Case {
    std::int64_t final_position;
    std::vector<std::pair<std::int64_t, int>> stacks;  // position, sites there
  };
  const Case cases[] = {
      {140, {{75, 1023}}},
      {140, {{75, 1024}}},
      {140, {{51, 6}, {75, 5000}, {100, 3}}},
      {40, {{1, 7}, {20, 1030}}},
      {40, {{3, 2}, {64, 1}, {65, 2}, {66, 3}, {300, 4}}},
      {12, {{-3, 2}, {0, 1}, {11, 3}, {12, 8}, {13, 2}, {90, 1}}},
  };
  const std::vector<ReportOptions> shares = shares_of_the_work();
  for (const Case& c : cases) {
    HitTable hits;
    hits.names = {"", "x", "motif", "fourteen bytes", "a longer name than most"};
    for (const auto& [position, sites] : c.stacks) {
      for (int k = 0; k < sites; ++k) hits.sites.push_back({position, static_cast<std::uint32_t>(k * 7 % 5)});
    }
    std::string file;
    for (std::int64_t i = 0; i < c.final_position; ++i) file += "ACGT"[i % 4];
    const Output expected = report_of(hits, c.final_position, file, 2, nullptr);
    for (const ReportOptions& options : shares) {
      const Output actual = report_of(hits, c.final_position, file, 2, &options);
      ASSERT_TRUE(actual.bytes == expected.bytes)
          << hits.size() << " sites, P = " << c.final_position << ", " << describe(options) << ": "
          << first_difference(expected.bytes, actual.bytes);
    }
  }
}

// A list made in pieces that start at any entry, some of them longer than
// the stretch an entry's room is made for at once, so that a line ends on
// the first entry of a piece, on its last, and on the last of such a
// stretch: the pieces' text put together is the straightforward list's.
TEST(FastLists, GivesTheReferenceListFromPiecesStartingAnywhere) {
  HitTable hits;
  hits.names = {"TATA", "a", "", "fourteen bytes", "a longer name than most"};
  std::mt19937 rng(3);
  std::int64_t position = 1;
  for (int i = 0; i < 700; ++i) {
    position += static_cast<std::int64_t>(rng() % 3);
    hits.sites.push_back({position, static_cast<std::uint32_t>(rng() % 5)});
  }
  std::size_t longest_name = 16;
  for (const std::string& name : hits.names) longest_name = std::max(longest_name, name.size());
  const FastReport report{hits, name_cells(hits), longest_name, 1, display_shape(1), 1, 1};
  const std::string screen = screen_of(hits, nullptr);
  const std::string positions = report_of(hits, 1, "A", 2, nullptr).bytes;
  for (const bool with_names : {false, true}) {
    const std::size_t per_line = with_names ? kScreenEntriesPerLine : kPositionsPerLine;
    for (std::size_t first = 0; first <= 30; ++first) {
      for (const std::size_t count : {0, 1, 4, 5, 6, 11, 12, 13, 255, 256, 257, 300}) {
        std::string text;
        const std::size_t cuts[] = {0, first, std::min(first + count, hits.size()), hits.size()};
        for (int piece = 0; piece < 3; ++piece) {
          TextBuffer buffer;
          append_list_entries(buffer, report, hits.sites.data() + cuts[piece], cuts[piece + 1] - cuts[piece],
                              cuts[piece], per_line, with_names);
          buffer.for_each_part([&text](std::string_view part) { text += part; });
        }
        if (with_names) {
          ASSERT_EQ(text, screen) << "pieces from " << first << " and " << first + count;
        } else {
          ASSERT_EQ(text + std::string(kLineEnd), positions.substr(0, text.size() + kLineEnd.size()))
              << "pieces from " << first << " and " << first + count;
        }
      }
    }
  }
}

// The numbers are written four digits at a time from a table: every entry
// of it, as the higher and as the lower half of eight digits, and in both
// halves of the last eight digits of numbers of nine to twelve digits (a
// site's position holds no more), must give the "%d" of the position.
TEST(FastFileReport, WritesEveryFourDigitHalfAsPercentD) {
  HitTable hits;
  hits.names = {"N"};
  for (std::int64_t n = 0; n < 10000; ++n) {
    hits.sites.push_back({n * 10000 + (n * 7919) % 10000, 0});
    hits.sites.push_back({12340000 + n, 0});
    hits.sites.push_back({(1 + n % 5000) * 100000000 + (n * 7919) % 10000 * 10000 + 9999 - n, 0});
  }
  std::string expected;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    expected += std::to_string(hits.position(i)) + ", ";
    if (ends_list_line(i, kPositionsPerLine)) expected += kLineEnd;
  }
  expected += kLineEnd;
  for (const ReportOptions& options : shares_of_the_work()) {
    if (options.piece_sites < 4) continue;  // slow and no different
    const Output actual = report_of(hits, 51, "ACGT", 2, &options);
    ASSERT_GE(actual.bytes.size(), expected.size());
    ASSERT_EQ(actual.bytes.substr(0, expected.size()), expected) << describe(options);
  }
}

// However the work is shared out, a failing or throwing output changes
// nothing: no exception, and the sequence read to the end all the same.
struct ThrowingSink : std::streambuf {
  int overflow(int) override { throw std::runtime_error("disk full"); }
  std::streamsize xsputn(const char*, std::streamsize) override { throw std::runtime_error("disk full"); }
};

TEST(FastFileReport, IgnoresAThrowingOutputOnEveryThread) {
  HitTable hits;
  hits.names = {"TATA", "CAAT"};
  for (std::int64_t position = 1; position < 5000; position += 3) hits.sites.push_back({position, 1});
  std::string file;
  for (int i = 0; i < 5000; ++i) file += "ACGT"[i % 4];
  for (ReportOptions options : shares_of_the_work()) {
    ThrowingSink sink;
    std::ostream out(&sink);
    out.exceptions(std::ios_base::badbit);
    std::stringbuf source(file);
    TextReader sequence(source);
    EXPECT_NO_THROW(write_file_report(hits, 5001, sequence, out, 2, options)) << describe(options);
    EXPECT_TRUE(sequence.ended()) << describe(options);
    EXPECT_TRUE(out.bad()) << describe(options);
    EXPECT_NO_THROW(list_sites_on_screen(out, hits, options)) << describe(options);
  }
}

}  // namespace
}  // namespace zelmor
