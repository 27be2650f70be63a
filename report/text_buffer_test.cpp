#include "report/text_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zelmor {
namespace {

// Text appended in parts of every size across the chunks' edges, with later
// chunks in huge pages or not, and again after a clear (which keeps the
// chunks): the parts give back the text, and size() counts it.
TEST(TextBuffer, GivesBackWhatWasAppendedAcrossItsChunks) {
  const std::vector<std::size_t> parts = {
      1,     100, TextBuffer::kChunkBytes - 101, 1, TextBuffer::kChunkBytes, 7, std::size_t{3} << 20, 0,
      65536, 13};
  for (const bool huge : {false, true}) {
    TextBuffer text(std::size_t{2} << 20, huge);
    for (int round = 0; round < 2; ++round) {
      text.clear();
      std::string expected;
      for (std::size_t size : parts) {
        std::string part(size, ' ');
        for (std::size_t i = 0; i < size; ++i) part[i] = static_cast<char>('a' + (expected.size() + i) % 26);
        text.append(part);
        expected += part;
        ASSERT_EQ(text.size(), expected.size()) << "huge " << huge << ", round " << round;
      }
      // Small parts up to each chunk's end and into the next, several times.
      for (int i = 0; i < 6000; ++i) {
        const std::string part(997, static_cast<char>('A' + i % 26));
        text.append(part);
        expected += part;
      }
      ASSERT_EQ(text.size(), expected.size());
      // Room asked for through the raw pointer, as the report's loops do.
      TextBuffer::Room room = text.more_room(text.room().at, 5000);
      for (int i = 0; i < 5000; ++i) *room.at++ = 'z';
      text.advance_to(room.at);
      expected.append(5000, 'z');
      std::string back;
      text.for_each_part([&back](std::string_view part) { back.append(part); });
      EXPECT_TRUE(back == expected) << "huge " << huge << ", round " << round << ": " << back.size() << " of "
                                    << expected.size() << " bytes";
      EXPECT_EQ(text.size(), expected.size());
    }
  }
}

}  // namespace
}  // namespace zelmor
