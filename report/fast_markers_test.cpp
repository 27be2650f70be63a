// One block's marker lines from the fast report against the straightforward
// ones. A block whose sites all aim inside it is stacked through bits, 64
// sites to a word, read four at a time where the block's positions lie below
// 2^31: stacks of every height at every column, so that stacks and the
// sites' groups of four straddle every word edge, names of every length, far
// blocks whose positions lie past 2^31 and 2^32, and blocks in any order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/fast_markers.h"
#include "report/fast_report_context.h"
#include "report/layout.h"
#include "report/markers.h"
#include "report/text_buffer.h"
#include "scan/hit_table.h"

namespace zelmor {
namespace {

std::string fast_lines(const HitTable& hits, std::int64_t block, MarkerScratch& scratch) {
  std::size_t longest_name = 16;
  for (const std::string& name : hits.names) longest_name = std::max(longest_name, name.size());
  const FastReport report{hits, name_cells(hits), longest_name, 0, display_shape(0), 1, 1};
  TextBuffer text;
  append_marker_lines(text, scratch, report, block, hits.sites.data(), hits.size());
  std::string bytes;
  text.for_each_part([&bytes](std::string_view part) { bytes += part; });
  return bytes;
}

std::string reference_lines(const HitTable& hits, std::int64_t block) {
  std::ostringstream out;
  EXPECT_EQ(write_marker_lines(out, hits, block, 0), hits.size()) << "the block should draw every site";
  return out.str();
}

TEST(FastMarkers, GiveTheReferenceLinesForStacksOfEveryHeightAtEveryColumn) {
  struct Names {
    const char* what;
    int shortest;
    int longest;
    bool long_ones;  // and two longer than a 16-byte copy
  };
  const Names name_sets[] = {{"names of 1 to 14 bytes", 1, 14, false},
                             {"names of 0 to 14 bytes and longer ones", 0, 14, true}};
  // Block 1 << 26 starts past 2^31, block 85899346 past 2^32 (where a
  // position's low 32 bits alone would mislead).
  const std::int64_t blocks[] = {0, 1, 7, std::int64_t{1} << 26, 85899346};
  std::mt19937 rng(29);
  MarkerScratch scratch;  // kept from block to block, as a piece keeps it
  for (const Names& set : name_sets) {
    HitTable hits;
    for (int length = set.shortest; length <= set.longest; ++length)
      hits.names.push_back(std::string(static_cast<std::size_t>(length), static_cast<char>('a' + length)));
    if (set.long_ones) {
      hits.names.push_back(std::string(17, 'Q'));
      hits.names.push_back(std::string(30, 'R'));
    }
    const auto names = static_cast<std::uint32_t>(hits.names.size());
    for (const std::int64_t block : blocks) {
      const std::int64_t offset = block_offset(block);
      for (int round = 0; round < 60; ++round) {
        hits.sites.clear();
        // Stacks of 0 to 9 sites in each column (the sixth on go to line
        // 5), taller ones now and then, fewer columns taken in some rounds.
        const std::uint32_t taken = 1 + rng() % 4;
        for (std::int64_t column = 1; column <= kBlockWidth; ++column) {
          if (rng() % 4 >= taken) continue;
          const std::uint32_t height = rng() % 10 == 0 ? 10 + rng() % 60 : rng() % 10;
          for (std::uint32_t k = 0; k < height; ++k)
            hits.sites.push_back({offset + column, static_cast<std::uint32_t>(rng() % names)});
        }
        if (hits.empty()) continue;
        // Now and then the same sites in any order, where a site's rank
        // depends on the order and some aim at columns the stack passed.
        if (round % 5 == 4) std::shuffle(hits.sites.begin(), hits.sites.end(), rng);
        const std::string expected = reference_lines(hits, block);
        ASSERT_EQ(fast_lines(hits, block, scratch), expected)
            << set.what << ", block " << block << ", round " << round << ", " << hits.size() << " sites";
      }
    }
  }
}

// Where a stack meets a word's edge: one site per column up to just before
// it, then one tall stack, in blocks of every size around 64 and 128 sites,
// and every name length at every column of line 0 and line 5.
TEST(FastMarkers, GiveTheReferenceLinesWhereStacksCrossAWordEdge) {
  HitTable hits;
  for (int length = 1; length <= 14; ++length)
    hits.names.push_back(std::string(static_cast<std::size_t>(length), static_cast<char>('A' + length)));
  MarkerScratch scratch;
  for (std::size_t before = 40; before <= 50; ++before) {
    for (std::size_t height = 1; height <= 90; ++height) {
      hits.sites.clear();
      const std::int64_t block = static_cast<std::int64_t>(height % 3);
      const std::int64_t offset = block_offset(block);
      // Stacks of two in the first columns, so that `before` columns hold
      // about 64 sites, then the tall stack in the next one.
      for (std::size_t column = 1; column < before; ++column) {
        const std::size_t stack = column <= 14 ? 2 : 1;
        for (std::size_t k = 0; k < stack; ++k)
          hits.sites.push_back({offset + static_cast<std::int64_t>(column),
                                static_cast<std::uint32_t>((column + k * 5 + height) % 14)});
      }
      for (std::size_t k = 0; k < height; ++k)
        hits.sites.push_back(
            {offset + static_cast<std::int64_t>(before), static_cast<std::uint32_t>(k % 14)});
      const std::string expected = reference_lines(hits, block);
      ASSERT_EQ(fast_lines(hits, block, scratch), expected)
          << hits.size() << " sites, the stack of " << height << " at column " << before;
    }
  }
}

// Sites out of order whose positions lie 2^32 or 2^33 before the column
// they would aim at by their low 32 bits: they stand where the line has got
// to, and end any stack.
TEST(FastMarkers, GiveTheReferenceLinesForPositionsThatOnlyLookInsideTheBlock) {
  constexpr std::int64_t k32 = std::int64_t{1} << 32;
  const std::vector<std::vector<std::int64_t>> cases = {
      {5, 5 - k32, 5, 6},
      {5 - k32, 5, 5, 5, 5, 5, 5},
      {7, 3, 7 - k32, 7 - 2 * k32, 7, 7, 7, 9},
      {1, 1, 1, 1, 1 - k32, 1, 1, 1, 50},
  };
  MarkerScratch scratch;
  for (const std::vector<std::int64_t>& positions : cases) {
    HitTable hits;
    hits.names = {"one", "twotwo"};
    for (std::size_t k = 0; k < positions.size(); ++k)
      hits.sites.push_back({positions[k], static_cast<std::uint32_t>(k % 2)});
    EXPECT_EQ(fast_lines(hits, 0, scratch), reference_lines(hits, 0)) << positions.size() << " sites";
  }
}

// A display block finds its sites as it marks them, four at a time: blocks
// of every size around a group of four, around the most sites marked
// (4096), and none, from a first index past the previous block's sites;
// then sites beyond the block, at its next position, far beyond it, 2^32
// further on (whose low 32 bits aim inside the block), or 2^32 before the
// block's end (which is the block's, though its low 32 bits lie beyond).
TEST(FastMarkers, FindTheSitesOfADisplayBlockAsTheStraightforwardLinesDo) {
  constexpr std::int64_t k32 = std::int64_t{1} << 32;
  const std::int64_t blocks[] = {0, 1, 5, std::int64_t{1} << 26, 85899346};
  const std::size_t sizes[] = {0,  1,  2,  3,  4,  5,  6,    7,    8,    9,   61,
                               62, 63, 64, 65, 66, 67, 4094, 4095, 4096, 4097};
  std::mt19937 rng(31);
  MarkerScratch scratch;
  for (const std::int64_t block : blocks) {
    const std::int64_t offset = block_offset(block);
    const std::int64_t last = block_last_position(block);
    const std::int64_t afters[] = {last + 1, last + 7, last + k32 + 3, last + 10 - k32};
    for (const std::size_t size : sizes) {
      for (const std::int64_t after : afters) {
        HitTable hits;
        hits.names = {"one", "twotwo", "xyz"};
        const std::size_t first = rng() % 3;
        for (std::size_t k = 0; k < first; ++k)
          hits.sites.push_back({offset - 5 + static_cast<std::int64_t>(k), 0});
        std::int64_t position = offset + 1;
        for (std::size_t k = 0; k < size; ++k) {
          if (rng() % 3 == 0 && position < last) ++position;
          hits.sites.push_back({position, static_cast<std::uint32_t>(rng() % 3)});
        }
        for (std::size_t k = rng() % 3; k-- > 0;) hits.sites.push_back({after, 1});
        hits.sites.push_back({last + 20, 2});

        std::ostringstream out;
        const std::size_t expected_end = write_marker_lines(out, hits, block, first);
        const FastReport report{hits, name_cells(hits), 16, 0, display_shape(0), 1, 1};
        TextBuffer text;
        const std::size_t end =
            append_block_marker_lines(text, scratch, report, block, std::span<const Hit>(hits.sites), first);
        std::string bytes;
        text.for_each_part([&bytes](std::string_view part) { bytes += part; });
        const std::string what = "block " + std::to_string(block) + ", " + std::to_string(size) +
                                 " sites, then " + std::to_string(after);
        ASSERT_EQ(end, expected_end) << what;
        ASSERT_EQ(bytes, out.str()) << what;
      }
    }
  }
}

}  // namespace
}  // namespace zelmor
