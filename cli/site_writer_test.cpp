#include "cli/site_writer.h"

#include <gtest/gtest.h>

namespace zelmor::cli {
namespace {

TEST(MatchedLetters, AlongTheMotifWithPlacesPastAnEnd) {
  const struct {
    std::int64_t start, end;
    Strand strand;
    const char* want;
  } cases[] = {
      {0, 4, Strand::plus, "ACgt"},  {2, 6, Strand::plus, "gtTG"},      {-2, 2, Strand::plus, "..AC"},
      {6, 10, Strand::plus, "Ta.."}, {0, 4, Strand::minus, "acGT"},     {-1, 2, Strand::minus, "GT."},
      {7, 9, Strand::minus, ".t"},   {0, 8, Strand::minus, "tACAacGT"},
  };
  for (const auto& c : cases) {
    std::string text = "kept";
    append_matched(text, "ACgtTGTa", c.start, c.end, c.strand);
    EXPECT_EQ(text, std::string("kept") + c.want) << c.start << ' ' << static_cast<char>(c.strand);
  }
}

TEST(MatchedLetters, DegenerateSequenceLettersComplemented) {
  std::string text;
  append_matched(text, "RnXy", 0, 4, Strand::minus);
  EXPECT_EQ(text, "rXnY");
}

TEST(OutputFormats, EveryNameFound) {
  ASSERT_FALSE(output_formats().empty());
  for (const OutputFormat& format : output_formats()) {
    EXPECT_EQ(find_output_format(format.name), &format);
    EXPECT_NE(format.make, nullptr);
  }
  EXPECT_EQ(find_output_format("html5"), nullptr);
}

}  // namespace
}  // namespace zelmor::cli
