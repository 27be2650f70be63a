#include "inflate/deflate_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/zlib_streams.h"

namespace zelmor::inflate {
namespace {

// The search for a possible block start, held to its definition: the first
// place, one bit at a time, where either header test holds.
std::uint64_t first_place_one_by_one(const std::uint8_t* data, std::size_t size, std::uint64_t bit,
                                     std::uint64_t end) {
  for (; bit < end; ++bit)
    if (may_start_dynamic_block(data, size, bit) ||
        (bit % 8 == 0 && may_start_stored_block(data, size, bit / 8)))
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
  for (const std::string& bytes :
       {noise, test_support::zlib_gzip(text, 6), test_support::zlib_gzip(text, 0)}) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    std::size_t found = 0;
    for (std::uint64_t from = 0; from < bits + 100; from += 1 + random() % 29) {
      for (const std::uint64_t end : {from + 1, from + 44, from + 45, from + 300, bits + 200}) {
        const std::uint64_t expected = first_place_one_by_one(data, bytes.size(), from, end);
        ASSERT_EQ(next_possible_block(data, bytes.size(), from, end), expected)
            << "from " << from << " to " << end;
        found += expected < end;
      }
    }
    EXPECT_GT(found, 100u) << "places found: the search is tried where it has something to find";
  }
}

TEST(DeflateDecoder, ResolvesEveryMarkerFromTheWindow) {
  std::mt19937 random(5);
  for (const std::size_t window_size : {std::size_t{1}, std::size_t{100}, std::size_t{kWindow}}) {
    std::vector<std::uint8_t> window(window_size);
    for (std::uint8_t& byte : window) byte = static_cast<std::uint8_t>(random());
    const auto marker = [&](std::size_t back) {
      return static_cast<std::uint16_t>(kMarkerBase + kWindow - back);
    };
    for (const unsigned per_hundred : {0u, 5u, 50u, 100u}) {
      for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                      std::size_t{17}, std::size_t{33}, std::size_t{1000}}) {
        // Bytes and markers, the farthest one among them, and the bytes they stand for.
        std::vector<std::uint16_t> symbols(count);
        std::string expected;
        for (std::size_t i = 0; i < count; ++i) {
          const bool is_marker = random() % 100 < per_hundred;
          const std::size_t back = i % 7 == 3 ? window_size : 1 + random() % window_size;
          symbols[i] = is_marker ? marker(back) : static_cast<std::uint16_t>(random() % 256);
          expected.push_back(static_cast<char>(is_marker ? window[window_size - back] : symbols[i]));
        }
        std::vector<std::uint8_t> out(count);
        ASSERT_TRUE(resolve_markers(symbols.data(), count, out.data(), window.data(), window_size));
        EXPECT_EQ(std::string(out.begin(), out.end()), expected) << window_size << ", " << count;
        // In place, the bytes at the symbols' front.
        std::vector<std::uint16_t> in_place = symbols;
        ASSERT_TRUE(resolve_markers(in_place.data(), count, reinterpret_cast<std::uint8_t*>(in_place.data()),
                                    window.data(), window_size));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(in_place.data()), count), expected)
            << "in place: " << window_size << ", " << count;
        // One marker a place past the window, anywhere, is refused.
        if (count == 0 || window_size == static_cast<std::size_t>(kWindow)) continue;
        std::vector<std::uint16_t> bad = symbols;
        bad[random() % count] = marker(window_size + 1);
        EXPECT_FALSE(resolve_markers(bad.data(), count, out.data(), window.data(), window_size));
      }
    }
  }
}

}  // namespace
}  // namespace zelmor::inflate
