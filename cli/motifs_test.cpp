/*
 * Pins down the reverse complement, the texts the option parser takes and refuses, and the cuts
 * made when a motif file is read.
 */
#include "cli/motifs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/errors.h"

namespace zelmor::cli {
namespace {

TEST(ReverseComplement, Table) {
  const struct {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"TGACTCA", "TGAGTCA"},         {"acgtn", "nacgt"}, {"AcGt", "aCgT"},
      {"RYKMBVDHSWN", "NWSDHBVKMRY"}, {"XE", "EX"},       {"A", "T"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reverse_complement(c.pattern), c.want) << c.pattern;
    // Twice over must give the pattern back, since paired letters swap both ways and the others
    // stay.
    EXPECT_EQ(reverse_complement(reverse_complement(c.pattern)), c.pattern) << c.pattern;
  }
}

TEST(MotifOption, NameAndPattern) {
  const Motif motif = parse_motif_option("AP1 site=TGACTCA");
  EXPECT_EQ(motif.name, "AP1 site");
  EXPECT_EQ(motif.pattern, "TGACTCA");
  // Punctuation in the name is allowed, and the pattern keeps its case.
  EXPECT_EQ(parse_motif_option("a;b&c=acgtRYN").pattern, "acgtRYN");
}

TEST(MotifOption, RefusedAsUsageErrors) {
  // The long pattern has 21 letters, one over the limit, and the last name holds a tab.
  for (const char* text :
       {"AP1", "=TGA", "AP1=", "AP1=TG1A", "AP1=TGA=C", "AP1=ACGTACGTACGTACGTACGTA", "A\tB=ACGT"}) {
    try {
      parse_motif_option(text);
      // Without this, a text that is accepted would pass unnoticed.
      ADD_FAILURE() << text << " was taken";
    } catch (const CliError& e) {
      EXPECT_EQ(e.status(), kExitUsage) << text;
    }
  }
}

TEST(MotifFile, ReadAsTheInteractiveProgramsRead) {
  // Cut names and patterns, a line without a separator passed over, and the
  // empty pattern that ends the list.
  std::stringbuf file(
      "A name longer than fourteen: ACGT\n"
      "no separator here\n"
      "P: ACGTACGTACGTACGTACGTAAAA\n"
      "E:\n"
      "Hidden: ACGT\n");
  const std::vector<Motif> motifs = read_motifs(file);
  // Stops the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(motifs.size(), 2u);
  // Cut at 14 characters, so the space after the last word stays.
  EXPECT_EQ(motifs[0].name, "A name longer ");
  EXPECT_EQ(motifs[0].pattern, "ACGT");
  // The file gives 24 letters, of which the first 20 are kept.
  EXPECT_EQ(motifs[1].pattern, "ACGTACGTACGTACGTACGT");
}

}  // namespace
}  // namespace zelmor::cli
