/*
 * Checks the encoding helpers against literal values and the page writer by reading its output
 * back. page_of builds a whole page in memory, record_blocks cuts out the JSON of the records, and
 * decode undoes the packing into absolute starts, motif indexes and flags, so that tests compare
 * plain numbers. It shares only the digit alphabet with the writer, so a change to the packing has
 * to be made on both sides. The later tests cover escaping, batches, a refused motif index and
 * indexes of two digits.
 */
#include "sitemap/site_map.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelmor::sitemap {
namespace {

using encoding::kDigits;

// Reads back what the writer packs, independently of how it packs it.
struct Decoded {
  // Absolute positions, with the deltas already summed.
  std::vector<std::int64_t> starts;
  std::vector<std::uint32_t> motifs;
  std::vector<unsigned> flags;
  // Raw JSON text, compared as a string and not parsed; "[]" when no site is odd.
  std::string odd;
  std::string letters;
};

std::string field(const std::string& block, const std::string& name) {
  std::smatch m;
  // A quoted value ends at the first quote, so a value with an escaped quote inside would come
  // back cut short. A list runs to the ']' right before a '}', which passes over the inner
  // brackets of the odd entries. Numbers are returned as text.
  const std::regex re("\"" + name + "\":(\"[^\"]*\"|\\[[^<]*?\\](?=\\})|-?[0-9]+)");
  // A name that is not found gives an empty string, on which the std::stoll and std::stoi calls in
  // decode would throw.
  if (!std::regex_search(block, m, re)) return {};
  std::string v = m[1];
  if (v.front() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

std::vector<std::string> record_blocks(const std::string& page) {
  std::vector<std::string> blocks;
  const std::string open = "<script type=\"application/json\" class=\"zm-record\">";
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    const std::size_t from = at + open.size();
    // The writer escapes '<' in ids and letters, so the first closing tag after the opening one is
    // the block's own.
    blocks.push_back(page.substr(from, page.find("</script>", from) - from));
  }
  return blocks;
}

Decoded decode(const std::string& block) {
  Decoded d;
  // The sum starts from "first", and the first delta is 0, so the first site lands exactly there.
  std::int64_t p = std::stoll(field(block, "first"));
  const std::string starts = field(block, "starts");
  std::uint64_t v = 0;
  int shift = 0;
  for (char c : starts) {
    const auto digit = static_cast<std::uint64_t>(kDigits.find(c));
    // Groups arrive lowest first, so each one goes five bits higher: 'g' is 32 and adds 0, then
    // 'B' adds 1 << 5, and "gB" reads as 32.
    v |= (digit & 31) << shift;
    shift += 5;
    // A digit below 32 ends the number. Even values are positive and odd ones negative: 32 moves p
    // forward by 16, and 5 moves it back by 3.
    if (digit < 32) {
      p += v % 2 ? -static_cast<std::int64_t>((v + 1) / 2) : static_cast<std::int64_t>(v / 2);
      d.starts.push_back(p);
      v = 0;
      shift = 0;
    }
  }
  const int width = std::stoi(field(block, "width"));
  const std::string motifs = field(block, "motifs");
  // The index advances by whole groups of width digits, so a leftover shorter than that would be
  // ignored.
  for (std::size_t i = 0; i + static_cast<std::size_t>(width) <= motifs.size();
       i += static_cast<std::size_t>(width)) {
    std::uint32_t m = 0;
    for (int k = 0; k < width; ++k)
      m = m * 64 + static_cast<std::uint32_t>(kDigits.find(motifs[i + static_cast<std::size_t>(k)]));
    d.motifs.push_back(m);
  }
  for (char c : field(block, "flags")) d.flags.push_back(static_cast<unsigned>(kDigits.find(c)));
  d.odd = field(block, "odd");
  d.letters = field(block, "letters");
  return d;
}

// Leaving out the pattern keeps it empty, which the writer takes as the motif's own. The texts are
// views, so what the caller passes must outlive the site's use.
Site site(std::int64_t start, std::int64_t end, std::uint32_t motif, char strand, int mismatches,
          std::string_view matched, std::string_view pattern = {}) {
  Site s;
  s.start = start;
  s.end = end;
  s.motif = motif;
  s.strand = strand;
  s.mismatches = mismatches;
  s.matched = matched;
  s.pattern = pattern;
  return s;
}

std::string page_of(const std::vector<Motif>& motifs,
                    const std::vector<std::tuple<std::string, std::string, std::vector<Site>>>& records,
                    PageOptions options = {}) {
  std::ostringstream out;
  SiteMapWriter writer(out, motifs, options);
  // Each record goes through add_record in one call, which makes this the reference for the test
  // that feeds batches.
  for (const auto& [id, letters, sites] : records) writer.add_record(id, letters, sites);
  writer.finish();
  return out.str();
}

TEST(SiteMapEncoding, VarintsInFiveBitGroupsLowestFirst) {
  // The values sit on both sides of a change in length: 31 is the last with one digit, 1023 (31 in
  // both groups) the last with two, and 1024 needs three.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "A"}, {1, "B"}, {31, "f"}, {32, "gB"}, {33, "hB"}, {1023, "/f"}, {1024, "ggB"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    encoding::append_varint(out, value);
    EXPECT_EQ(out, text) << value;
  }
}

TEST(SiteMapEncoding, FixedWidthDigitsAndTheWidthNeeded) {
  std::string out;
  encoding::append_fixed(out, 0, 1);
  encoding::append_fixed(out, 63, 1);
  encoding::append_fixed(out, 64, 2);
  encoding::append_fixed(out, 4095, 2);
  // The four results run together: "A" for 0, "/" for 63, "BA" for 64 and "//" for 4095.
  EXPECT_EQ(out, "A/BA//");
  // These are counts and not highest values: 4096 motifs have indexes up to 4095 and still fit two
  // digits, and a count of 0 gets one digit.
  const std::vector<std::pair<std::uint64_t, int>> widths = {{0, 1},  {1, 1},    {64, 1},
                                                             {65, 2}, {4096, 2}, {4097, 3}};
  for (const auto& [count, width] : widths) EXPECT_EQ(encoding::fixed_width(count), width) << count;
}

TEST(SiteMapEncoding, JsonStringsCannotCloseTheScriptElement) {
  // The case with a zero byte gives its length of 6, because building the string from the literal
  // alone would stop before that byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain id", "\"plain id\""},
      {"</script><b>&", "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("t\tn\nz\0", 6), "\"t\\tn\\nz\\u0000\""},
      {"\xe9\x7f", "\"\\u00e9\\u007f\""},                            // not UTF-8: Latin-1
      {"caf\xc3\xa9 \xe2\x80\x93", "\"caf\xc3\xa9 \xe2\x80\x93\""},  // UTF-8 stays
      {"\xc3\xa9\xc3", "\"\\u00c3\\u00a9\\u00c3\""},                 // cut short: Latin-1
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    encoding::append_json_string(out, text);
    EXPECT_EQ(out, json);
  }
}

TEST(SiteMapEncoding, Utf8IsToldFromOtherBytes) {
  // The refused cases cover a lone lead byte, the overlong pair c0 80, a three-byte character cut
  // to two, the invalid lead f8, and a lead followed by 0x28, which is no continuation byte.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"\xc3\xa9", true},
      {"\xf0\x9f\x90\x9b", true},
      {"\xe9", false},
      {"\xc3", false},
      {"\xc0\x80", false},
      {"\xe2\x80", false},
      {"\xf8\x80\x80\x80\x80", false},
      {"a\xc3\x28", false},
  };
  for (const auto& [text, utf8] : cases) EXPECT_EQ(encoding::is_utf8(text), utf8) << text;
}

TEST(SiteMapEncoding, LettersUnderASiteAndTheirReverseComplement) {
  EXPECT_EQ(encoding::letters_under("ACGTA", 2, 4), "CGT");
  EXPECT_EQ(encoding::letters_under("ACGTA", -1, 2), "..AC");
  EXPECT_EQ(encoding::letters_under("ACGTA", 4, 7), "TA..");
  std::string out;
  EXPECT_TRUE(encoding::reverse_complement("AacGTN.", out));
  EXPECT_EQ(out, ".NACgtT");
  // R is a valid pattern letter for the page but has no complement in this function, so the whole
  // text is refused.
  EXPECT_FALSE(encoding::reverse_complement("ACR", out));
}

TEST(SiteMapWriter, SitesComeBackInTheirOrderWithTheirMotifsAndFlags) {
  const std::vector<Motif> motifs = {{"TATA box", "TATA"}, {"GC", "GGC"}};
  const std::string letters = "TATAGGCCTATA";
  // Given out of order; two share position 9; the second motif's minus-strand
  // site reads its letters reverse-complemented.
  const std::vector<Site> sites = {
      site(9, 12, 0, '+', 0, "TATA"),      site(5, 7, 1, '+', 0, "GGC"),  site(1, 4, 0, '+', 1, "TATA"),
      site(6, 8, 1, '-', 0, "GGC", "GCC"), site(9, 11, 1, '+', 2, "TAT"),
  };
  const auto blocks = record_blocks(page_of(motifs, {{"chr1", letters, sites}}));
  ASSERT_EQ(blocks.size(), 1u);
  const Decoded d = decode(blocks[0]);
  // The stored deltas are 0, -4, -4, 5 and 3, so unsorted input also exercises the negative
  // varints.
  EXPECT_EQ(d.starts, (std::vector<std::int64_t>{9, 5, 1, 6, 9}));
  EXPECT_EQ(d.motifs, (std::vector<std::uint32_t>{0, 1, 0, 1, 1}));
  // strand 1, matched reversed 2, pattern reversed 4, mismatches from bit 4
  EXPECT_EQ(d.flags, (std::vector<unsigned>{0, 0, 1u << 4, 1 | 2 | 4, 2u << 4}));
  EXPECT_EQ(d.odd, "[]");
  EXPECT_EQ(d.letters, letters);
}

TEST(SiteMapWriter, IrregularSitesKeepEveryFieldInTheOddList) {
  const std::vector<Motif> motifs = {{"M", "ACGT"}};
  const std::vector<Site> sites = {
      site(-1, 2, 0, '+', 2, "..AC"),       // hangs off the start: regular
      site(3, 5, 0, '+', 1, "GTA"),         // shorter than its pattern
      site(4, 7, 0, '+', 1, "XXXX"),        // matched unlike the letters
      site(5, 8, 0, '-', 5, "TAAA"),        // more mismatches than the flags hold
      site(6, 9, 0, '+', 0, "AAAA", "AC"),  // a pattern of its own
  };
  const auto blocks = record_blocks(page_of(motifs, {{"r", "ACGTAAAA", sites}}));
  ASSERT_EQ(blocks.size(), 1u);
  const Decoded d = decode(blocks[0]);
  EXPECT_EQ(d.starts, (std::vector<std::int64_t>{-1, 3, 4, 5, 6}));
  // An odd site's digit holds 8 plus the strand bit and leaves the mismatch bits at 0, since the
  // count stands in the odd list.
  EXPECT_EQ(d.flags, (std::vector<unsigned>{2u << 4, 8, 8, 1 | 8, 8}));
  // Entries begin at index 1 because site 0 is regular, and sites given without a pattern show the
  // motif's ACGT.
  EXPECT_EQ(d.odd,
            "[[1,5,\"GTA\",1,\"ACGT\"],[2,7,\"XXXX\",1,\"ACGT\"],[3,8,\"TAAA\",5,\"ACGT\"],[4,9,\"AAAA\",0,"
            "\"AC\"]]");
}

TEST(SiteMapWriter, OneDataBlockPerRecordAndNothingFetched) {
  // The name is itself a closing tag, so without escaping the motif table would end early and the
  // counts of tags below would differ.
  const std::vector<Motif> motifs = {{"</script>", "AC"}};
  const std::string page =
      page_of(motifs,
              {{"first <id>", "ACAC", {site(1, 2, 0, '+', 0, "AC"), site(3, 4, 0, '+', 0, "AC")}},
               {"empty", "", {}},
               {"third", "GG", {}}},
              PageOptions{"map of <b>&", "zelmor scan -f html", false});
  const auto blocks = record_blocks(page);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(field(blocks[0], "count"), "2");
  EXPECT_EQ(field(blocks[1], "count"), "0");
  EXPECT_EQ(field(blocks[2], "length"), "2");
  // The raw title must not appear anywhere in the page, while its escaped form must stand in the
  // title element.
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
  EXPECT_NE(page.find("<title>map of &lt;b&gt;&amp;</title>"), std::string::npos);
  // Every script element closes where it should: the motif name cannot end one early.
  std::size_t opened = 0, closed = 0;
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1))
    ++opened;
  for (std::size_t at = page.find("</script>"); at != std::string::npos; at = page.find("</script>", at + 1))
    ++closed;
  EXPECT_EQ(opened, closed);
  EXPECT_EQ(opened, 5u);  // three records, the motif table, the script
  for (const char* external : {"http:", "https:", " src=", "@import", "url("})
    EXPECT_EQ(page.find(external), std::string::npos) << external;
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST(SiteMapWriter, SitesInBatchesMakeTheSamePageAsAllAtOnce) {
  const std::vector<Motif> motifs = {{"A", "AC"}, {"B", "CGT"}};
  const std::string letters = "ACGTACGTAC";
  // The texts of a batch live only during its call.
  std::vector<std::string> texts = {"AC", "CGT", "AC", "ACG"};
  std::vector<Site> sites = {site(1, 2, 0, '+', 0, texts[0]), site(2, 4, 1, '+', 0, texts[1]),
                             site(5, 6, 0, '-', 2, texts[2]), site(9, 11, 1, '+', 1, texts[3])};
  const std::string whole = page_of(motifs, {{"r", letters, sites}});
  std::ostringstream out;
  SiteMapWriter writer(out, motifs, {});
  writer.begin_record("r", letters);
  // Batches of three and one: the fourth site's delta from 5 to 9 and its odd index 3 come out
  // right only if the writer carries its state between calls.
  for (std::size_t k = 0; k < sites.size(); k += 3) {
    std::vector<Site> batch(sites.begin() + static_cast<std::ptrdiff_t>(k),
                            sites.begin() + static_cast<std::ptrdiff_t>(std::min(k + 3, sites.size())));
    std::vector<std::string> copies;
    // All copies are made before any view is taken, since a growing vector moves its strings and
    // could leave earlier views dangling.
    for (Site& s : batch) copies.emplace_back(s.matched);
    for (std::size_t j = 0; j < batch.size(); ++j) batch[j].matched = copies[j];
    writer.add_sites(batch);
    // Overwriting the texts after the call would show up in the page if the writer had kept a view
    // of them.
    for (std::string& c : copies) c.assign(c.size(), '?');
  }
  writer.end_record();
  writer.finish();
  EXPECT_EQ(out.str(), whole);
}

TEST(SiteMapWriter, AMotifOutsideTheListIsRefused) {
  std::ostringstream out;
  SiteMapWriter writer(out, {{"only", "A"}}, {});
  // Index 1 is the first one outside a list of a single motif.
  const std::vector<Site> sites = {site(1, 1, 1, '+', 0, "A")};
  EXPECT_THROW(writer.add_record("r", "A", sites), std::out_of_range);
}

TEST(SiteMapWriter, ManyMotifsTakeTwoDigitsEach) {
  std::vector<Motif> motifs;
  for (int i = 0; i < 500; ++i) {
    std::string name = std::to_string(i);
    motifs.push_back({name.insert(0, 1, 'm'), "A"});
  }
  // With 500 motifs the width is 2: 499 is 7 * 64 + 51, written "Hz", and 64 is "BA". Motif 0
  // still takes both digits, "AA", or the reader would lose its step.
  const std::vector<Site> sites = {site(1, 1, 499, '+', 0, "A"), site(1, 1, 64, '+', 0, "A"),
                                   site(2, 2, 0, '+', 0, "A")};
  const Decoded d = decode(record_blocks(page_of(motifs, {{"r", "AA", sites}}))[0]);
  EXPECT_EQ(d.motifs, (std::vector<std::uint32_t>{499, 64, 0}));
}

}  // namespace
}  // namespace zelmor::sitemap
