/*
 * Checks that a SiteStore gives back what was added, in order, from memory and temporary file
 * alike, and that a failing file shows as an error. Small memory limits make it spill after a few
 * sites, and openers passed to the constructor supply files that fail in chosen ways. Reading can
 * itself fail, so error() is looked at after the sites have been read. The reference scan is also
 * run into a table and into a store, and the two results compared.
 */
#include "scan/site_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scan/scan.h"
#include "tests/support/temp_folder.h"

namespace zelmor {
namespace {

using Sites = std::vector<std::pair<std::int64_t, std::uint32_t>>;

// A refill that fails puts the reader at its end, so the loop just stops early; only error() tells
// a short list from a whole one.
Sites read_all(SiteStore& store) {
  Sites sites;
  for (SiteStore::Reader reader = store.read(); !reader.at_end(); reader.pop())
    sites.emplace_back(reader.front().position, static_cast<std::uint32_t>(reader.front().name));
  return sites;
}

// Positions that never decrease, with the extremes a hit can hold.
Sites random_sites(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Sites sites;
  std::int64_t position = -(std::int64_t{1} << 39);
  for (std::size_t i = 0; i < count; ++i) {
    // The jump to the top never goes backwards: 140001 steps of at most 999 from -2^39 stay far
    // below 2^39 - 1. A lone site takes this branch too.
    if (i + 1 == count) {
      position = (std::int64_t{1} << 39) - 1;
    } else if (rng() % 3 == 0) {
      position += rng() % 1000;
    } else if (i == 1) {
      position = 1;
    }
    // Every fifth site has the largest 24-bit name; with positions of 40 bits that fills the 8
    // bytes of a site.
    const std::uint32_t name = i % 5 == 4 ? (1u << 24) - 1 : static_cast<std::uint32_t>(rng() % 40);
    sites.emplace_back(position, name);
  }
  return sites;
}

TEST(SiteStore, GivesBackWhatWasAddedInOrderWhereverItIsKept) {
  const std::size_t counts[] = {0, 1, 2, 3, 4, 7, 8, 9, 100, 70000, 140001};
  const std::size_t limits[] = {1, 3, 8, 1000, kSitesHeldInMemory};
  for (const std::size_t count : counts) {
    const Sites added = random_sites(count, static_cast<std::uint32_t>(count));
    for (const std::size_t limit : limits) {
      SiteStore store(limit);
      for (const auto& [position, name] : added) store.add(position, name);
      const std::string what = std::to_string(count) + " sites, " + std::to_string(limit) + " in memory";
      EXPECT_EQ(store.size(), count) << what;
      // Sites move to the file as soon as the limit is reached, not when it is passed: 8 sites
      // with a limit of 8 are all in the file. With a limit of 3, 7 sites make two spills and
      // leave one in memory.
      EXPECT_EQ(store.spilled(), count >= limit) << what;
      EXPECT_TRUE(read_all(store) == added) << what;
      EXPECT_TRUE(read_all(store) == added) << what << ": read a second time";
      EXPECT_EQ(store.error(), 0) << what;
    }
  }
}

TEST(SiteStore, ANewReaderStartsAgainFromTheFirstSite) {
  // Of the five sites, 1 to 4 go to the file in pairs and 5 stays in memory.
  SiteStore store(2);
  for (int i = 1; i <= 5; ++i) store.add(i, 0);
  SiteStore::Reader first = store.read();
  first.pop();
  first.pop();
  first.pop();
  EXPECT_EQ(first.front().position, 4);
  // Both readers use the file's one read position, and this sets it back to the start, so an
  // earlier reader with file sites still to come would go on from the wrong place.
  SiteStore::Reader second = store.read();
  EXPECT_EQ(second.front().position, 1);
}

// A store whose temporary file fails: no site is given back, and the store
// tells why, whether the failure shows at once or only when the buffered
// writes reach the file.
TEST(SiteStore, AFailingTemporaryFileIsAnErrorNotAShortList) {
  test_support::TempFolder folder;
  const std::string write_only = folder / "write-only";
  struct Case {
    const char* what;
    SiteStore::OpenSpill open;
    std::size_t sites;
    int error;
  };
  // Five sites with a limit of 4 write just 32 bytes, which stay in the stream's buffer until the
  // reader flushes it; 50000 sites overflow the buffer, so the failure comes while adding. An
  // opener that leaves errno at 0 is reported as EIO.
  const Case cases[] = {
      {"a full disk, large writes", [] { return std::fopen("/dev/full", "w+"); }, 50000, ENOSPC},
      {"a full disk, buffered writes", [] { return std::fopen("/dev/full", "w+"); }, 5, ENOSPC},
      {"no temporary file to be had",
       [] {
         errno = EMFILE;
         return static_cast<std::FILE*>(nullptr);
       },
       5, EMFILE},
      {"no reason given", [] { return static_cast<std::FILE*>(nullptr); }, 5, EIO},
      {"a file that cannot be read back", [write_only] { return std::fopen(write_only.c_str(), "w"); }, 50000,
       EBADF},
  };
  for (const Case& c : cases) {
    SiteStore store(4, c.open);
    for (std::size_t i = 0; i < c.sites; ++i) store.add(static_cast<std::int64_t>(i), 0);
    const Sites got = read_all(store);
    EXPECT_TRUE(got.empty()) << c.what << ": " << got.size() << " sites given back";
    EXPECT_EQ(store.error(), c.error) << c.what;
    EXPECT_EQ(store.size(), c.sites) << c.what << ": every site found is counted";
  }
}

TEST(SiteStore, AFileCutShortBehindItsBackIsAnError) {
  test_support::TempFolder folder;
  const std::string path = folder / "spill";
  SiteStore store(10, [&path] { return std::fopen(path.c_str(), "w+"); });
  // Nine spills put 90 sites in the file and leave 5 in memory; the first read flushes them all to
  // disk.
  for (int i = 0; i < 95; ++i) store.add(i, 1);
  ASSERT_EQ(read_all(store).size(), 95u);
  // At 8 bytes a site this leaves 45 of the 90, so a read in chunks of 10 comes up short, which
  // the store reports as EIO although the stream itself has no error.
  std::filesystem::resize_file(path, 8 * 45);
  const Sites got = read_all(store);
  EXPECT_EQ(store.error(), EIO);
  EXPECT_LT(got.size(), 95u);
}

// The step trace as text, to hold the two scans' traces equal.
class RecordedTrace : public StepTrace {
 public:
  // Both kinds of call append to one string, so comparing the texts also compares the order of the
  // calls.
  void echo_line(std::string_view line) override { (text += line) += '\n'; }
  void record_read(std::string_view name, int counter, std::string_view pattern) override {
    text += std::string(name) + ", " + std::to_string(counter) + ", " + std::string(pattern) + "|";
  }
  std::string text;
};

TEST(SiteStore, TheReferenceScanKeepsTheTableSitesAndTraceInAStore) {
  struct Case {
    std::string motifs;
    std::string sequence;
    int limit;
  };
  const Case cases[] = {
      {"A: NNNN\nB: ACG\nlong motif name: TTTT\n", std::string(300, 'A') + "CGT\nacgtn\n", 2},
      {"BOXA: TAGC\nSP: GATCGA\nTTA: GCTTAC\n", "GATTACAGGCTAGCTTACGATCGATGCAAT\n", 1},
      {"X: NN\n", "ACG", 2},  // ends while the window is first filled
      {"X: AC\n", "", 1},
  };
  for (const Case& c : cases) {
    // A scan uses up its readers, so each gets its own streams over the same text.
    std::stringbuf motifs_a(c.motifs), sequence_a(c.sequence), motifs_b(c.motifs), sequence_b(c.sequence);
    TextReader motif_reader_a(motifs_a), sequence_reader_a(sequence_a);
    TextReader motif_reader_b(motifs_b), sequence_reader_b(sequence_b);
    RecordedTrace table_trace, store_trace;
    const ScanResult expected = scan_reference(motif_reader_a, sequence_reader_a, c.limit, &table_trace);
    // Holding so few sites, the store must spill in the first case, where NNNN matches all along
    // the 300 letters.
    SiteStore store(7);
    const std::int64_t final_position =
        scan_reference(motif_reader_b, sequence_reader_b, c.limit, &store_trace, store);

    Sites expected_sites;
    for (const Hit& hit : expected.table.sites)
      expected_sites.emplace_back(hit.position, static_cast<std::uint32_t>(hit.name));
    EXPECT_EQ(final_position, expected.final_position) << c.sequence;
    EXPECT_TRUE(read_all(store) == expected_sites) << c.sequence;
    EXPECT_EQ(store.names, expected.table.names) << c.sequence;
    EXPECT_EQ(store_trace.text, table_trace.text) << c.sequence;
  }
}

}  // namespace
}  // namespace zelmor
