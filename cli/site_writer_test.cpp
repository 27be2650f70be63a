#include "cli/site_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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

// A long id is left out of the lines made ahead of the writing and written
// before each of them: the same bytes as lines made with it, in every line
// format, for ids the formats write as they stand or change (control
// characters, GFF3's escapes), and for sites BED and GFF3 leave out.
TEST(LineFormats, LinesWithoutTheirIdWrittenAfterItAreTheLinesWithIt) {
  const std::string letters = "ACGTTGACTCAGGACGT";
  std::vector<FoundSite> sites = {
      {3, 10, 0, Strand::plus, 0, "AP1", "TGACTCA", "TGACTCA"},
      {-2, 3, 1, Strand::minus, 1, "x;y", "NNACG", "CGT.."},  // hangs off the start: no BED or GFF3 line
      {10, 17, 0, Strand::minus, 2, "AP1", "TGACTCA", "ACGTCCT"},
  };
  char name[] = "/tmp/zelmor-lines-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const std::string& id :
       {std::string("chr1"), std::string(kLongestIdInLines + 1, 'L'), std::string(300, 'L') + "%;=&,\x01|"}) {
    const RecordSites batch{id, letters, 0, {}, sites};
    for (const OutputFormat& format : output_formats()) {
      if (!format.lines) continue;
      std::string with, without, id_field;
      format.lines(batch, LineIds::written, with);
      format.lines(batch, LineIds::left_out, without);
      format.id_field(id, id_field);
      ASSERT_FALSE(with.empty()) << format.name;
      {
        Output out(name, {});
        write_lines_after_id(out, id_field, without);
        out.close();
      }
      std::ifstream in(name, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(written, with) << format.name << ", an id of " << id.size();
      // The writer's own batches, as one thread writes them.
      {
        Output out(name, {});
        WriterSettings settings;
        const std::unique_ptr<SiteWriter> writer = format.make(out, settings, format);
        writer->begin_record(batch);
        writer->add_sites(batch);
        writer->end_record(batch);
        writer->finish();
        out.close();
      }
      std::ifstream again(name, std::ios::binary);
      const std::string by_writer((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
      EXPECT_EQ(by_writer, std::string(format.header) + with) << format.name << ", an id of " << id.size();
    }
  }
  std::remove(name);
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
