#include "input/huge_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace zelmor {
namespace {

// Blocks hand out at least what was asked, in whole aligned blocks, every
// byte of it usable and kept apart from other blocks'.
TEST(HugeBlocks, GiveWholeAlignedBlocksThatHoldWhatIsWritten) {
  constexpr std::size_t kBlock = HugeBlocks::kBlockBytes;
  const std::size_t asked[] = {1, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 17};
  std::vector<HugeBlocks> blocks;
  for (const std::size_t bytes : asked) {
    HugeBlocks block(bytes);
    ASSERT_NE(block.data(), nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kBlock, 0u) << bytes;
    EXPECT_GE(block.size(), bytes);
    EXPECT_LT(block.size() - bytes, kBlock) << bytes;
    EXPECT_EQ(block.size() % kBlock, 0u) << bytes;
    blocks.push_back(std::move(block));
  }
  // Each block filled with its own pattern, end to end, then read back.
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::size_t i = 0; i < blocks[b].size(); ++i) blocks[b].data()[i] = static_cast<char>(i * 7 + b);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < blocks[b].size(); ++i)
      wrong += blocks[b].data()[i] != static_cast<char>(i * 7 + b);
    EXPECT_EQ(wrong, 0u) << "block " << b;
  }
}

TEST(HugeBlocks, NoneAskedIsNoneGivenAndTooMuchFails) {
  const HugeBlocks none(0);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_THROW(HugeBlocks(static_cast<std::size_t>(-1) - 5), std::bad_alloc);
}

// A block moved keeps its memory; the one moved from holds none, and each
// is freed once (the sanitizer build tells of a double free or a leak).
TEST(HugeBlocks, MovingHandsTheMemoryOver) {
  HugeBlocks first(10);
  first.data()[9] = 'x';
  char* const memory = first.data();
  HugeBlocks second(std::move(first));
  EXPECT_EQ(second.data(), memory);
  EXPECT_EQ(second.data()[9], 'x');
  EXPECT_EQ(first.data(), nullptr);  // NOLINT(bugprone-use-after-move): moved from on purpose
  HugeBlocks third(5);
  third = std::move(second);
  EXPECT_EQ(third.data(), memory);
}

}  // namespace
}  // namespace zelmor
