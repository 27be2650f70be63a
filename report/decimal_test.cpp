#include "report/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zelmor {
namespace {

std::string to_chars_of(std::int64_t n) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// One Decimal carried through the numbers, as a list carries it from entry
// to entry: each must come out as to_chars writes it.
void expect_each_as_to_chars(const std::vector<std::int64_t>& numbers, const std::string& what) {
  Decimal decimal;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    char text[32];
    const std::string got(text, decimal.put(text, numbers[i]));
    ASSERT_EQ(got, to_chars_of(numbers[i]))
        << what << ", number " << i << " after " << (i > 0 ? to_chars_of(numbers[i - 1]) : "none");
  }
}

TEST(Decimal, WritesWhatToCharsWrites) {
  const std::vector<std::vector<std::int64_t>> runs = {
      {0, 0, 1, 9, 10, 11, 19, 20, 99, 100, 101},                        // into a new digit
      {7, 7, 7, 16, 16, 25},                                             // repeats and steps of nine
      {99999999, 100000000, 100000001, 999999999, 1000000000},           // across the eight-digit halves
      {12345678, 12345687, 12345696, 12345705},                          // every field of a half in use
      {5, 3, 5, 1, 0},                                                   // going back
      {999999999999999, 1000000000000000, 1000000000000001, 42},         // fifteen digits to sixteen
      {-1, -7, 0, -2, 3, 12},                                            // below zero
      {INT64_MAX, INT64_MIN, 1},                                         //
      {2451, 2501, 2551, 9951, 10001, 10051, 99951, 100001},             // ruler labels, 50 apart
      {0, 99, 198, 297, 396, 495, 594, 693, 792, 891, 990, 1089, 1188},  // steps of 99
      {5, 105, 106, 206},                                                // steps of 100
      {1000, 999, 10, 9, 0, 100000000, 99999999, 100000000},             // back across digit counts
      {9999999999999999, 10000000000000000, 9999999999999999, 10203040506070809},  // past sixteen digits
      // Out of the numbers that share the digits above the last four, by
      // one either way, at a digit count's change and without one.
      {19998, 19999, 20000, 20001, 20000, 19999, 19998, 29999, 30000},
      {9998, 9999, 10000, 9999, 10000, 10001},
      {99999998, 99999999, 100000000, 99999999, 99999998, 99990000, 99989999},
      {12349999, 12350000, 12349999, 12340000, 12339999, 12340000},
  };
  for (std::size_t r = 0; r < runs.size(); ++r) expect_each_as_to_chars(runs[r], "run " + std::to_string(r));

  // Positions as a list gives them: mostly repeating or growing a little, now and then jumping.
  std::mt19937_64 rng(5);
  std::vector<std::int64_t> positions;
  std::int64_t position = 1;
  for (int i = 0; i < 200000; ++i) {
    const auto pick = rng() % 100;
    position = pick < 2 ? static_cast<std::int64_t>(rng() % 2000000000000000)
                        : position + static_cast<std::int64_t>(pick % 11) * (pick % 3 == 0 ? 9 : 1);
    positions.push_back(position);
  }
  expect_each_as_to_chars(positions, "random positions");

  // Every value of the four-digit fields, in the low half and in the high one.
  std::vector<std::int64_t> fields;
  for (std::int64_t k = 0; k < 10000; ++k) {
    fields.push_back(k);
    fields.push_back(k * 10000 + 9999 - k);
    fields.push_back(k * 100000000 + 10000 * (9999 - k) + k);
  }
  expect_each_as_to_chars(fields, "every field");
}

}  // namespace
}  // namespace zelmor
