/*
 * Exercises the reader on strings held in a stringbuf. Reading by get() is checked against
 * written-out results, and then serves, through read_all, as the reference for the bulk read on
 * the same bytes. The line read and rewind() have tests of their own, the latter with a Ctrl-Z in
 * the middle.
 */
#include "input/text_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zelmor {
namespace {

std::string read_all(TextReader& r) {
  std::string out;
  for (int c = r.get(); c != TextReader::kEnd; c = r.get()) out.push_back(static_cast<char>(c));
  return out;
}

TEST(TextReader, DropsCarriageReturnsAndStopsAtCtrlZ) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"AC\r\nGT\r\n", "AC\nGT\n"},
      {"a\rb\r\r", "ab"},
      {"ACGT\x1aTTTT", "ACGT"},
      {"\x1a", ""},
      {std::string("A\0B\xff", 4), std::string("A\0B\xff", 4)},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::stringbuf buf(c.bytes);
    TextReader r(buf);
    EXPECT_EQ(read_all(r), c.text) << c.bytes;
    EXPECT_TRUE(r.ended());
    // The end holds: a further get() must not go on to the bytes after a Ctrl-Z.
    EXPECT_EQ(r.get(), TextReader::kEnd);
  }
}

TEST(TextReader, LineReadStopsAfterLineFeedLimitOrEnd) {
  std::stringbuf buf("abc\ndefghij\nxy");
  TextReader r(buf);
  char line[8];
  bool end = false;
  EXPECT_EQ(r.read_line(line, 7, end), 4u);
  EXPECT_EQ(std::string(line, 4), "abc\n");
  EXPECT_FALSE(end);
  EXPECT_EQ(r.read_line(line, 7, end), 7u);
  EXPECT_EQ(std::string(line, 7), "defghij");
  EXPECT_FALSE(end);
  // The limit of 7 cut the line just before its line feed, which is now read as a line of one
  // byte.
  EXPECT_EQ(r.read_line(line, 7, end), 1u);
  EXPECT_FALSE(end);
  EXPECT_EQ(r.read_line(line, 7, end), 2u);
  // Set because xy has no line feed: the read asks for a third byte and meets the end.
  EXPECT_TRUE(end);
}

// The bulk read gives what get() gives, in pieces of any size, and leaves the
// reader where get() would: the next get() goes on from there.
TEST(TextReader, BulkReadGivesWhatGetGives) {
  const std::string files[] = {
      "ACGT\nacgt\n", "AC\r\nGT\r\n\r\r\rTT",           "\r\r\r\rA", "ACGT\x1aTTTT",
      "\x1a",         std::string("A\0B\xff\r\x1a", 6), "",
  };
  for (const std::string& file : files) {
    std::stringbuf whole_buf(file);
    TextReader whole(whole_buf);
    const std::string text = read_all(whole);
    for (std::size_t piece = 1; piece <= 5; ++piece) {
      for (std::size_t split = 0; split <= text.size() + 1; ++split) {
        std::stringbuf buf(file);
        TextReader r(buf);
        std::string got(split + 8, '?');
        const std::size_t first = r.read(got.data(), split);
        EXPECT_EQ(first, std::min(split, text.size())) << file << " split " << split;
        // Reading exactly the text's length does not meet the end: for ACGT before a Ctrl-Z, a
        // split of 4 leaves the reader open and 5 ends it.
        EXPECT_EQ(r.ended(), split > text.size()) << file << " split " << split;
        got.resize(first);
        if (first < split) {
          EXPECT_EQ(r.get(), TextReader::kEnd);
        }
        std::string rest;
        char chunk[5];
        for (std::size_t n; (n = r.read(chunk, piece)) > 0;) rest.append(chunk, n);
        EXPECT_EQ(got + rest, text) << file << " split " << split << " piece " << piece;
        EXPECT_TRUE(r.ended());
        EXPECT_EQ(r.read(chunk, piece), 0u);
      }
    }
  }
  std::stringbuf buf("AB\r\nCD");
  TextReader r(buf);
  char two[2];
  ASSERT_EQ(r.read(two, 2), 2u);
  EXPECT_EQ(r.get(), '\n');  // the carriage return after B was not taken by the read
  EXPECT_EQ(r.get(), 'C');
}

TEST(TextReader, RewindClearsTheEnd) {
  std::stringbuf buf("AC\x1aGT");
  TextReader r(buf);
  EXPECT_EQ(read_all(r), "AC");
  r.rewind();
  EXPECT_FALSE(r.ended());
  // The Ctrl-Z is still in the source, so the second reading stops at it as well.
  EXPECT_EQ(read_all(r), "AC");
}

}  // namespace
}  // namespace zelmor
