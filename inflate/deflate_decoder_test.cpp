#include "inflate/deflate_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/support/zlib_streams.h"

namespace zelmor::inflate {
namespace {

// The search for a possible block start, held to its definition: the first
// place, one bit at a time, where either header test holds.
std::uint64_t first_place_one_by_one(const std::uint8_t* data, std::size_t size, std::uint64_t bit,
                                     std::uint64_t end) {
  for (; bit < end; ++bit)
    if (may_start_dynamic_block(data, size, bit) || (bit % 8 == 0 && may_start_stored_block(data, size, bit / 8)))
      return bit;
  return end;
}

TEST(DeflateDecoder, NextPossibleBlockIsTheFirstPlaceEitherHeaderTestHolds) {
  std::mt19937 random(3);
  std::string noise(3000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string text;
  for (int i = 0; i < 40000; ++i) text.push_back("ACGTacgt\n"[random() % 9]);
  // Stored blocks, dynamic ones and random bits, read to their end and past it.
  for (const std::string& bytes : {noise, test_support::zlib_gzip(text, 6), test_support::zlib_gzip(text, 0)}) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    std::size_t found = 0;
    for (std::uint64_t from = 0; from < bits + 100; from += 1 + random() % 29) {
      for (const std::uint64_t end : {from + 1, from + 44, from + 45, from + 300, bits + 200}) {
        const std::uint64_t expected = first_place_one_by_one(data, bytes.size(), from, end);
        ASSERT_EQ(next_possible_block(data, bytes.size(), from, end), expected) << "from " << from << " to " << end;
        found += expected < end;
      }
    }
    EXPECT_GT(found, 100u) << "places found: the search is tried where it has something to find";
  }
}

}  // namespace
}  // namespace zelmor::inflate
