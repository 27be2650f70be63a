#include "cli/fasta_span.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zelmor::cli {
namespace {

struct Cleaned {
  std::string letters;
  std::size_t taken = 0;  // of the whole text
  bool header = false;
};

// The text cleaned in spans cut at the given places, each carrying the
// line-start state on as the reader does.
Cleaned clean_in_spans(const std::string& text, const std::vector<std::size_t>& cuts, bool line_start) {
  Cleaned got;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
    // Each span in a buffer of its own, so that a read past its end shows.
    const std::string span = text.substr(from, to - from);
    std::string out(span.size() + kCleanSlack, '#');
    const CleanedSpan result =
        clean_fasta_span(span.data(), span.data() + span.size(), out.data(), line_start);
    got.letters += out.substr(0, result.written);
    got.taken += result.taken;
    line_start = result.line_start;
    if (result.header) {
      got.header = true;
      return got;
    }
    EXPECT_EQ(result.taken, span.size());
    from = to;
  }
  return got;
}

// The rule byte by byte: white space is dropped, and a '>' that begins a
// line ends the span.
Cleaned clean_by_bytes(const std::string& text, bool line_start) {
  Cleaned want;
  for (const char c : text) {
    if (line_start && c == '>') {
      want.header = true;
      return want;
    }
    line_start = c == '\n';
    ++want.taken;
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) want.letters += c;
  }
  return want;
}

void expect_same(const Cleaned& got, const Cleaned& want, const std::string& what) {
  EXPECT_EQ(got.letters, want.letters) << what;
  EXPECT_EQ(got.taken, want.taken) << what;
  EXPECT_EQ(got.header, want.header) << what;
}

TEST(CleanFastaSpan, TheRuleOnSmallCases) {
  const struct {
    std::string text;
    bool line_start;
    std::string letters;
    bool header;
  } cases[] = {
      {"ACGT\nacgt\n", false, "ACGTacgt", false},
      {"AC GT\t\r\n\v\fTT", false, "ACGTTT", false},
      {"ACGT\r\n>next\nGG\n", false, "ACGT", true},
      {">at once\n", true, "", true},
      {">not a header: the line began before\n", false, ">notaheader:thelinebeganbefore", false},
      {"AC>GT\n\n>r\n", false, "AC>GT", true},
      {"AC\n\r>GT\n", false, "AC>GT", false},  // the line begins with \r, not '>'
      {std::string("A\0\1\x1a\x7f\xff", 6) + "C\n", false, std::string("A\0\1\x1a\x7f\xff", 6) + "C", false},
      {"", true, "", false},
      {"\n\n\n", false, "", false},
  };
  for (const auto& c : cases) {
    const Cleaned got = clean_in_spans(c.text, {}, c.line_start);
    EXPECT_EQ(got.letters, c.letters) << c.text;
    EXPECT_EQ(got.header, c.header) << c.text;
    expect_same(got, clean_by_bytes(c.text, c.line_start), c.text);
  }
}

TEST(CleanFastaSpan, AnyCutBetweenSpansGivesTheSame) {
  // Long enough for the sixteen-byte blocks, with line ends, blanks and
  // headers on every side of a block's edge and of the 32 bytes the blocks
  // stop before.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 300)(rng);
    for (std::size_t i = 0; i < size; ++i) text += "ACGTACGTACGTacgtN\n\n\r \t>\x01"[rng() % 24];
    const Cleaned want = clean_by_bytes(text, round % 2 == 0);
    expect_same(clean_in_spans(text, {}, round % 2 == 0), want, "whole: " + text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      expect_same(clean_in_spans(text, {cut}, round % 2 == 0), want,
                  "cut at " + std::to_string(cut) + ": " + text);
  }
}

TEST(CleanFastaSpan, LongLinesAndABlankInEveryPlaceOfABlock) {
  const std::string line(200, 'G');
  for (std::size_t at = 0; at < 64; ++at) {
    for (const char blank : {'\n', ' ', '\r', '\t'}) {
      std::string text = line;
      text[at] = blank;
      text += "\n>h\n";
      const Cleaned got = clean_in_spans(text, {}, false);
      EXPECT_EQ(got.letters, std::string(199, 'G')) << at;
      EXPECT_TRUE(got.header) << at;
      EXPECT_EQ(got.taken, line.size() + 1) << at;
    }
  }
}

}  // namespace
}  // namespace zelmor::cli
