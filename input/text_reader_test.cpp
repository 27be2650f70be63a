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
  EXPECT_EQ(r.read_line(line, 7, end), 1u);
  EXPECT_FALSE(end);
  EXPECT_EQ(r.read_line(line, 7, end), 2u);
  EXPECT_TRUE(end);
}

TEST(TextReader, RewindClearsTheEnd) {
  std::stringbuf buf("AC\x1aGT");
  TextReader r(buf);
  EXPECT_EQ(read_all(r), "AC");
  r.rewind();
  EXPECT_FALSE(r.ended());
  EXPECT_EQ(read_all(r), "AC");
}

}  // namespace
}  // namespace zelmor
