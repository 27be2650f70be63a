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

// A view of bytes put shows them wherever they lie: in one chunk of
// memory, across two chunks, across memory and the file, in the file, and
// made room for ahead of the put.
TEST(WaitingBytes, AViewShowsTheBytesAsTheyWerePut) {
  constexpr std::uint64_t kChunk = HugeBlocks::kBlockBytes;
  const std::uint64_t memory = 2 * kChunk + 100;
  const std::vector<std::pair<std::uint64_t, std::string>> puts = {
      {10, "in one chunk"},         {kChunk - 5, "across two chunks"}, {memory - 4, "across memory and file"},
      {memory + 50, "in the file"}, {kChunk + 40, "made room for"},
  };
  WaitingBytes bytes(static_cast<std::size_t>(memory));
  bytes.make_room(kChunk, kChunk + 60);
  for (const auto& [at, text] : puts) bytes.put(at, text.data(), text.size());
  for (const auto& [at, text] : puts) {
    std::string spare;
    EXPECT_EQ(bytes.view(at, text.size(), spare), text) << text;
    EXPECT_EQ(bytes.view(at + 3, 4, spare), text.substr(3, 4)) << text;
  }
  EXPECT_FALSE(bytes.failed());
}

TEST(DisplayWait, KeepsEachPiecesSitesAndLetters) {
  // All in memory, all in a file, and the second piece's letters across the
  // two.
  for (std::size_t memory : {std::size_t{1} << 20, std::size_t{0}, std::size_t{10}}) {
    DisplayWait wait(memory, memory / 2, memory);
    std::vector<std::vector<Hit>> sites(3);
    for (std::uint32_t i = 0; i < 1000; ++i) sites[i % 7 == 0 ? 0 : 2].emplace_back(i * 3 - 1, i % 5);
    const std::string letters = "ACGTACGTTTGGCCAANNRY";
    for (std::size_t p = 0; p < 3; ++p) {
      const auto from = static_cast<std::int64_t>(p * 7);
      wait.keep_letters(from, std::string_view(letters).substr(p * 7, p == 2 ? 6 : 7));
      wait.keep_piece({static_cast<std::int64_t>(p), static_cast<std::int64_t>(p + 1), p == 2, 21, from,
                       p == 2 ? 6u : 7u, 0, 0, false, 0, 0},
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
      std::string spare;
      EXPECT_EQ(wait.letters_of(wait.pieces()[p], spare), letters.substr(p * 7, p == 2 ? 6 : 7))
          << p << ", memory " << memory;
    }
    EXPECT_FALSE(wait.failed());
  }
}

// Pieces kept as text, drawn already, among pieces kept as letters and
// sites: each comes back as it was kept, in memory, in the file or across
// the two, in texts larger than a chunk of memory too.
TEST(DisplayWait, KeepsTextDrawnAlreadyBesideSitesAndLetters) {
  std::mt19937 rng(5);
  const auto text_of_size = [&rng](std::size_t size) {
    std::string text(size, ' ');
    for (char& c : text) c = static_cast<char>('a' + rng() % 26);
    return text;
  };
  const std::vector<std::string> texts = {text_of_size(3000), "", text_of_size(5 << 20), text_of_size(17)};
  for (std::size_t memory : {std::size_t{64} << 20, std::size_t{0}, std::size_t{2000}, std::size_t{3} << 20}) {
    DisplayWait wait(memory, memory, memory);
    const std::vector<Hit> sites = {{3, 1}, {9, 0}};
    wait.keep_letters(0, "ACGTACGTAC");
    for (std::size_t p = 0; p < texts.size(); ++p) {
      TextBuffer text;
      // In parts, as the display is appended, across the buffer's chunks.
      for (std::size_t at = 0; at < texts[p].size(); at += 70001)
        text.append(std::string_view(texts[p]).substr(at, 70001));
      const auto block = static_cast<std::int64_t>(p);
      const WaitingPiece piece{block, block + 1, false, 0, 0, 10, 0, 0, false, 0, 0};
      if (p == 1) wait.keep_piece(piece, sites);
      wait.keep_drawn(piece, text);
    }
    ASSERT_EQ(wait.pieces().size(), texts.size() + 1);
    std::size_t next_text = 0;
    for (const WaitingPiece& piece : wait.pieces()) {
      if (!piece.drawn) {
        std::vector<Hit> back;
        wait.sites_of(piece, back);
        ASSERT_EQ(back.size(), sites.size()) << "memory " << memory;
        EXPECT_EQ(back[1].position, 9) << "memory " << memory;
        std::string spare;
        EXPECT_EQ(wait.letters_of(piece, spare), "ACGTACGTAC") << "memory " << memory;
        continue;
      }
      std::string back;
      wait.texts_of(piece, piece, [&back](std::string_view part) { back.append(part); });
      EXPECT_TRUE(back == texts[next_text]) << "text " << next_text << ", memory " << memory;
      ++next_text;
    }
    EXPECT_EQ(next_text, texts.size());
    EXPECT_FALSE(wait.failed()) << "memory " << memory;
  }
}

}  // namespace
}  // namespace zelmor
