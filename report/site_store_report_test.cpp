// The reports of a site store, read back from memory or from its temporary
// file, against the straightforward reports of a table of the same sites.

#include "report/site_store_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/text_reader.h"
#include "report/lists.h"
#include "scan/hit_table.h"
#include "scan/site_store.h"
#include "tests/support/temp_folder.h"

namespace zelmor {
namespace {

struct Output {
  std::string bytes;
  std::string unread;  // what the sequence reader still gives
};

std::string rest_of(TextReader& reader) {
  std::string rest;
  for (int c = reader.get(); c != TextReader::kEnd; c = reader.get()) rest += static_cast<char>(c);
  return rest;
}

Output reference_report(const HitTable& hits, std::int64_t final_position, const std::string& file,
                        int mode) {
  std::stringbuf source(file);
  TextReader sequence(source);
  std::ostringstream out;
  if (mode == 1) {
    list_sites_on_screen_reference(out, hits);
  } else {
    write_file_report_reference(hits, final_position, sequence, out, mode);
  }
  return {out.str(), rest_of(sequence)};
}

Output store_report(SiteStore& store, std::int64_t final_position, const std::string& file, int mode,
                    const ReportOptions& options) {
  std::stringbuf source(file);
  TextReader sequence(source);
  std::ostringstream out;
  if (mode == 1) {
    list_sites_on_screen(out, store, options);
  } else {
    write_file_report(store, final_position, sequence, out, mode, options);
  }
  return {out.str(), rest_of(sequence)};
}

void fill(SiteStore& store, const HitTable& hits) {
  store.names = hits.names;
  for (const Hit& hit : hits.sites) store.add(hit.position, static_cast<std::uint32_t>(hit.name));
}

// Seeded random reports: stacks at one position, blocks without a site,
// sites past the end, now and then positions in any order, names short and
// long, P from the single block to some dozens of blocks.
struct RandomCase {
  HitTable hits;
  std::int64_t final_position;
  std::string file;
  int mode;

  explicit RandomCase(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
    static const std::int64_t kCorners[] = {1, 2, 49, 50, 51, 52, 100, 101, 151, 2546};
    final_position = below(3) == 0 ? kCorners[below(10)] : 1 + below(1500);
    const int names = 1 + below(6);
    for (int i = 0; i < names; ++i)
      hits.names.push_back(std::string(below(4) == 0 ? 15 + below(9) : 1 + below(14), 'A' + i));
    const int sites = below(10) == 0 ? 0 : 1 + below(1500);
    const bool any_order = below(8) == 0;
    std::int64_t position = 1;
    for (int i = 0; i < sites; ++i) {
      if (any_order) {
        position = 1 + below(static_cast<int>(final_position) + 60);
      } else if (below(3) != 0) {
        position += below(6) == 0 ? below(200) : below(3);
      }
      hits.sites.push_back({position, static_cast<std::uint32_t>(below(names))});
    }
    const std::int64_t letters =
        below(4) == 0 ? below(static_cast<int>(final_position) + 1) : final_position + below(80);
    for (std::int64_t i = 0; i < letters; ++i) {
      if (below(30) == 0) file += "0 -\r"[below(4)];
      file += "ACGTNacgt"[below(9)];
      if (i % 61 == 60) file += "\n";
    }
    mode = below(3);
  }
};

TEST(SiteStoreReport, GivesTheReferenceBytesFromMemoryAndFromTheTemporaryFile) {
  struct Share {
    std::size_t in_memory;
    unsigned threads;
    std::size_t piece_blocks;
    std::size_t piece_sites;
  };
  const Share shares[] = {
      {kSitesHeldInMemory, 0, 256, 1u << 15},  // the defaults, all in memory
      {1, 1, 1, 1},                            // every site through the file, every piece its smallest
      {3, 3, 2, 5},
      {64, 4, 7, 40},
      {1000, 16, 3, 2},
  };
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    const RandomCase c(seed);
    const Output expected = reference_report(c.hits, c.final_position, c.file, c.mode);
    for (const Share& share : shares) {
      SiteStore store(share.in_memory);
      fill(store, c.hits);
      ReportOptions options;
      options.threads = share.threads;
      options.piece_blocks = share.piece_blocks;
      options.piece_sites = share.piece_sites;
      const Output actual = store_report(store, c.final_position, c.file, c.mode, options);
      const std::string what = "seed " + std::to_string(seed) + ", mode " + std::to_string(c.mode) + ", " +
                               std::to_string(c.hits.size()) +
                               " sites, P = " + std::to_string(c.final_position) + ", " +
                               std::to_string(share.in_memory) + " in memory";
      ASSERT_EQ(actual.bytes, expected.bytes) << what;
      EXPECT_EQ(actual.unread, expected.unread) << what << ": the sequence file must be read exactly as far";
      EXPECT_EQ(store.error(), 0) << what;
    }
  }
}

// The position list and the display each read the store through: a failure
// on the way ends the output where it happened, with the store's error set,
// rather than as a report of some of the sites.
TEST(SiteStoreReport, AStoreThatCannotBeReadBackEndsTheReport) {
  const RandomCase c(4);
  HitTable hits = c.hits;
  hits.sites.clear();
  for (int i = 0; i < 3000; ++i)
    hits.sites.push_back({1 + i / 3, static_cast<std::uint32_t>(i % hits.names.size())});
  const std::string file(2000, 'A');
  for (const int mode : {0, 1, 2}) {
    SiteStore store(16, [] { return std::fopen("/dev/full", "w+"); });
    fill(store, hits);
    const Output actual = store_report(store, 1001, file, mode, {});
    EXPECT_EQ(store.error(), ENOSPC) << "mode " << mode;
    EXPECT_EQ(actual.bytes, "") << "mode " << mode;
  }

  // Cut short after the scan: what was read is reported, nothing after it.
  test_support::TempFolder folder;
  const std::string path = folder / "spill";
  for (const int mode : {0, 1, 2}) {
    SiteStore store(16, [&path] { return std::fopen(path.c_str(), "w+"); });
    fill(store, hits);
    store.read();  // writes out what the file buffers
    ASSERT_EQ(store.error(), 0);
    std::filesystem::resize_file(path, sizeof(Hit) * 1000);
    const Output expected = reference_report(hits, 1001, file, mode);
    const Output actual = store_report(store, 1001, file, mode, {});
    EXPECT_EQ(store.error(), EIO) << "mode " << mode;
    EXPECT_LT(actual.bytes.size(), expected.bytes.size()) << "mode " << mode;
    EXPECT_EQ(actual.bytes, expected.bytes.substr(0, actual.bytes.size())) << "mode " << mode;
  }
}

}  // namespace
}  // namespace zelmor
