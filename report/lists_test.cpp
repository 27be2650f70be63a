/*
 * Pins down the exact bytes of the file report, line ends and spacing included, and checks that a
 * failing output does not stop it. Generated letters are wrapped into a sequence file held in
 * memory, reported on together with a small hit table, and compared with text written out in the
 * tests. The final position passed in is one more than the number of letters, as in 121 for 120.
 */
#include "report/lists.h"

#include <gtest/gtest.h>

#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "report/markers.h"
#include "tests/support/hit_tables.h"

namespace zelmor {
namespace {

using test_support::table;

// A reproducible sequence of n letters, mixed case.
std::string letters(std::size_t n) {
  static const char kAlphabet[] = "ACGTacgtNn";
  std::string s;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition, so every platform gets the same letters.
    // The low bits of such a generator repeat quickly, hence the shift; % 10 keeps the index off
    // the terminating null.
    state = state * 1103515245u + 12345u;
    s += kAlphabet[(state >> 16) % 10];
  }
  return s;
}

// The sequence file as an editor keeps it: lines of 60 letters.
std::string in_lines_of_60(const std::string& sequence) {
  std::string file;
  for (std::size_t i = 0; i < sequence.size(); i += 60) file += sequence.substr(i, 60) + "\n";
  return file;
}

// Each call builds a new reader, because the report needs one standing at the start of the
// sequence file.
std::string file_report(const HitTable& hits, std::int64_t final_position, const std::string& file,
                        int mode) {
  std::stringbuf source(file);
  TextReader sequence(source);
  std::ostringstream out;
  write_file_report(hits, final_position, sequence, out, mode);
  return out.str();
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(FileReport, OnlyModeTwoPutsThePositionListInFront) {
  const HitTable hits = table({{3, "TATA"}, {17, "CAAT"}, {17, "GCBOX"}, {64, "OCT1"}});
  const std::string file = in_lines_of_60(letters(120));
  const std::string display = file_report(hits, 121, file, 0);
  EXPECT_EQ(file_report(hits, 121, file, 2), "3, 17, 17, 64, \n\r" + display);
  EXPECT_EQ(file_report(hits, 121, file, 1), display);
}

// A million letters: ruler labels of six and seven digits, and sites far
// beyond what 16 bits could count.
TEST(FileReport, DrawsAMillionLettersWithWideNumbers) {
  const std::string sequence = letters(1000000);
  const HitTable hits = table({{10001, "FIVE"}, {999951, "SIXA"}, {1000000, "SIXB"}});
  const std::string report = file_report(hits, 1000001, in_lines_of_60(sequence), 2);

  const std::string start =
      "10001, 999951, 1000000, \n\r"
      "1--------+---------+---------+---------+--------50\n\r" +
      sequence.substr(0, 50) + "\n\r\n\n";
  EXPECT_EQ(report.substr(0, start.size()), start);

  // Position 10001 is in block (10001 - 1) / 50 = 200, at its first column. Five dashes follow the
  // label whatever its width, so the first + moves right as the numbers grow.
  const std::string block200 = "\n\r\n\nFIVE\n\r10001-----+---------+---------+---------+------\n\r" +
                               sequence.substr(10000, 50) + "\n\r\n\n";
  EXPECT_NE(report.find(block200), std::string::npos);

  // SIXA fills columns 1 to 4 and 45 spaces reach column 49, which puts SIXB at column 50,
  // position 1000000. Block 20000 holds only position 1000001, past the last letter, so no letters
  // follow its ruler.
  const std::string end = "\n\r\n\nSIXA" + std::string(45, ' ') +
                          "SIXB\n\r999951-----+---------+---------+---------+------\n\r" +
                          sequence.substr(999950, 50) + "\n\r\n\n1000001\n\r";
  // Stops the test on a short report, where the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GE(report.size(), end.size());
  EXPECT_EQ(report.substr(report.size() - end.size()), end);
  // Blocks 0 to 19999 end with two empty lines; block 20000 ends the file.
  EXPECT_EQ(occurrences(report, "\n\r\n\n"), 20000u);
}

// Every write fails, and the report neither notices nor stops.
struct RefusingSink : std::streambuf {};

// No buffer is set, so the first character written already reaches overflow.
struct ThrowingSink : std::streambuf {
  int overflow(int) override { throw std::runtime_error("disk full"); }
};

TEST(FileReport, IgnoresAFailingOutputStream) {
  const HitTable hits = table({{3, "TATA"}, {17, "CAAT"}, {17, "GCBOX"}, {64, "OCT1"}});
  RefusingSink refusing;
  ThrowingSink throwing;
  struct Case {
    const char* what;
    std::streambuf* sink;
    std::ios_base::iostate exceptions;
    bool bad_from_start;
  };
  const Case cases[] = {
      {"a sink that takes nothing", &refusing, std::ios_base::goodbit, false},
      {"a sink that takes nothing, the stream told to throw", &refusing,
       std::ios_base::badbit | std::ios_base::failbit, false},
      {"a sink that throws, the stream told to throw", &throwing, std::ios_base::badbit, false},
      {"a stream already bad", &refusing, std::ios_base::goodbit, true},
  };
  for (const Case& c : cases) {
    std::ostream out(c.sink);
    if (c.bad_from_start) out.setstate(std::ios_base::badbit);
    // Setting the mask throws at once if the stream's state already matches it, so the case that
    // starts bad needs the empty mask goodbit.
    out.exceptions(c.exceptions);
    std::stringbuf source(letters(120) + "\n");
    TextReader sequence(source);
    EXPECT_NO_THROW(write_file_report(hits, 121, sequence, out, 2)) << c.what;
    EXPECT_TRUE(sequence.ended()) << c.what << ": the report must read on to the end";
    EXPECT_NO_THROW(list_sites_on_screen(out, hits)) << c.what;
    std::size_t next = 0;
    EXPECT_NO_THROW(next = write_marker_lines(out, hits, 0, 0)) << c.what;
    // Block 0 ends at position 50: the sites at 3, 17 and 17 are taken and 64 is left, so the next
    // index is 3 even though nothing could be written.
    EXPECT_EQ(next, 3u) << c.what;
    EXPECT_TRUE(out.bad()) << c.what;
  }
}

}  // namespace
}  // namespace zelmor
