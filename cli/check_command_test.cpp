/*
 * Runs small motif and sequence texts through the checkers and tests how a file's kind is chosen.
 * The checker tests are tables of cases passed to expect_findings, which compares the findings in
 * order, by line and by a part of the message.
 */
#include "cli/check_command.h"

#include <gtest/gtest.h>

namespace zelmor::cli {
namespace {

struct Expected {
  std::size_t line;
  const char* words;  // a part of the message that names the pitfall
};

// The count is asserted first, since the loop indexes got by want's size. A failed assertion
// leaves only this helper, so the caller's remaining cases still run.
void expect_findings(const std::vector<Finding>& got, std::vector<Expected> want, const std::string& text) {
  ASSERT_EQ(got.size(), want.size()) << text << "\nfirst: " << (got.empty() ? "" : got[0].message);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].line, want[i].line) << text;
    EXPECT_NE(got[i].message.find(want[i].words), std::string::npos)
        << got[i].message << "\nwanted: " << want[i].words;
  }
}

// An empty pattern is expected as a finding only when a motif follows it, and a 22-letter pattern
// is cut to 20. The text after \x1a is a literal of its own because the hex escape would take in
// the B.
TEST(CheckMotifs, EachPitfallOnItsLine) {
  const struct {
    const char* text;
    std::vector<Expected> want;
  } cases[] = {
      {"AP1: TGACTCA\nSP1, GGGCGG\n", {}},
      {"AP1: TGACTCA\r\n\r\nSP1: GGGCGG\r\n", {}},
      {"box-A: TATA\n", {{1, "\"box-A\" holds punctuation"}}},
      {"A name over fourteen: ACGT\n", {{1, "cut to \"A name over fo\""}}},
      {"P: ACGTACGTACGTACGTACGTAC\n", {{1, "cut to \"ACGTACGTACGTACGTACGT\""}}},
      {"Lng: ACGT                                   x\n", {{1, "over 39 characters"}}},
      {"A: ACGT\nE:\nB: ACGT\n", {{2, "empty pattern ends the list"}}},
      {"A: ACGT\nE:\n\n", {}},
      {"A: ACGT\nB: ACGT", {{2, "no line end"}}},
      {"R: TGRCTCA\n", {{1, "\"R\" never match"}}},
      {"Ok: acgtNn\n", {}},
      {"AP1: TGA CTCA\n", {{1, "only \"TGA\" is searched"}}},
      {"just words\nA: ACGT\n", {{1, "no punctuation character"}}},
      {"A: ACGT\n\x1a"
       "B: ACGT\n",
       {{2, "Ctrl-Z"}}},
  };
  for (const auto& c : cases) expect_findings(check_motif_text(c.text), c.want, c.text);
}

TEST(CheckSequence, EachPitfall) {
  const struct {
    // A std::string, because the gzip case holds a zero byte, at which a C string would end.
    std::string text;
    std::vector<Expected> want;
  } cases[] = {
      {"ACGTACGTACGTACGTACGTACGT\nACGT\n", {}},
      {">chr1\nACGTACGTACGTACGTACGTACGT\n", {{1, "FASTA header"}}},
      {std::string("\x1f\x8b\x08\x00", 4), {{1, "gzip data"}}},
      {"ACGTACGT\nACGTACGTACGTACGTACGT\n", {{1, "holds 8 characters"}}},
      {"ACGTACGTAC GTACGTACGTACGT\n", {{1, "column 11 is not a letter"}}},
      {"XXXXXXXXXXXXXXXXXXXXXXXX\n", {{1, "no nucleotide"}}},
      {"ACGTACGTACGTACGTACGTACGT\n\x1a"
       "ACGT\n",
       {{2, "Ctrl-Z"}}},
  };
  for (const auto& c : cases) expect_findings(check_sequence_text(c.text), c.want, c.text);
}

TEST(CheckKind, NameThenContent) {
  // Name and content disagree in these two, and the name must win.
  EXPECT_EQ(checked_kind("a.mtf", ">x\nACGT"), CheckedKind::motif);
  EXPECT_EQ(checked_kind("a.seq", "AP1: TGA\n"), CheckedKind::sequence);
  // No ending to go by from here on, so the content decides.
  EXPECT_EQ(checked_kind("a", "AP1: TGA\n"), CheckedKind::motif);
  EXPECT_EQ(checked_kind("a", ">x\nACGT\n"), CheckedKind::sequence);
  EXPECT_EQ(checked_kind("a", "ACGTACGT\n"), CheckedKind::sequence);
}

}  // namespace
}  // namespace zelmor::cli
