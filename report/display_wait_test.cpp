#include "report/display_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zelmor {
namespace {

TEST(WaitingBytes, GivesBackWhatWasPutInAnyOrderFromAnyThreadInMemoryOrInAFile) {
  std::mt19937 rng(3);
  std::string whole(200'000, '\0');
  for (char& c : whole) c = static_cast<char>(rng());
  // Stretches of uneven lengths, put in shuffled order by four threads.
  std::vector<std::pair<std::size_t, std::size_t>> stretches;
  for (std::size_t at = 0; at < whole.size();) {
    const std::size_t size = std::min<std::size_t>(1 + rng() % 5000, whole.size() - at);
    stretches.emplace_back(at, size);
    at += size;
  }
  std::shuffle(stretches.begin(), stretches.end(), rng);
  // All in memory, a file from the start, a file part way.
  for (std::size_t memory : {std::size_t{1} << 20, std::size_t{0}, std::size_t{50'000}}) {
    WaitingBytes bytes(memory);
    {
      std::vector<std::jthread> threads;
      for (std::size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
          for (std::size_t i = t; i < stretches.size(); i += 4)
            bytes.put(stretches[i].first, whole.data() + stretches[i].first, stretches[i].second);
        });
      }
    }
    std::string back(whole.size(), '?');
    for (std::size_t at = 0; at < whole.size(); at += 7777)
      bytes.get(at, back.data() + at, std::min<std::size_t>(7777, whole.size() - at));
    EXPECT_TRUE(back == whole) << "memory " << memory;
    EXPECT_FALSE(bytes.failed()) << "memory " << memory;
    // Beyond what was put: zero bytes, and the loss told.
    std::string beyond(10, '?');
    bytes.get(whole.size() - 5, beyond.data(), beyond.size());
    EXPECT_EQ(beyond, whole.substr(whole.size() - 5) + std::string(5, '\0')) << "memory " << memory;
    EXPECT_TRUE(bytes.failed()) << "memory " << memory;
  }
}

TEST(DisplayWait, KeepsEachPiecesSitesAndLetters) {
  // All in memory, all in a file, and the second piece's letters across the
  // two.
  for (std::size_t memory : {std::size_t{1} << 20, std::size_t{0}, std::size_t{10}}) {
    DisplayWait wait(memory, memory / 2);
    std::vector<std::vector<Hit>> sites(3);
    for (std::uint32_t i = 0; i < 1000; ++i) sites[i % 7 == 0 ? 0 : 2].emplace_back(i * 3 - 1, i % 5);
    const std::string letters = "ACGTACGTTTGGCCAANNRY";
    for (std::size_t p = 0; p < 3; ++p) {
      const auto from = static_cast<std::int64_t>(p * 7);
      wait.keep_letters(from, std::string_view(letters).substr(p * 7, p == 2 ? 6 : 7));
      wait.keep_piece({static_cast<std::int64_t>(p), static_cast<std::int64_t>(p + 1), p == 2, 21, from,
                       p == 2 ? 6u : 7u, 0, 0},
                      sites[p]);
    }
    ASSERT_EQ(wait.pieces().size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
      std::vector<Hit> back;
      wait.sites_of(wait.pieces()[p], back);
      ASSERT_EQ(back.size(), sites[p].size()) << p;
      for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].position, sites[p][i].position);
        EXPECT_EQ(back[i].name, sites[p][i].name);
      }
      std::string kept;
      wait.letters_of(wait.pieces()[p], kept);
      EXPECT_EQ(kept, letters.substr(p * 7, p == 2 ? 6 : 7)) << p << ", memory " << memory;
    }
    EXPECT_FALSE(wait.failed());
  }
}

}  // namespace
}  // namespace zelmor
