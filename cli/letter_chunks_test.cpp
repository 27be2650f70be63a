#include "cli/letter_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/fasta_span.h"

namespace zelmor::cli {
namespace {

struct WrittenRecord {
  std::string letters;
  std::vector<LetterRun> runs;
};

// Records of every size written through a RunWriter over small chunks, as
// a reader does: room asked for in parts of any size, fewer letters written
// than the room given, and the slack past them scribbled on.
std::vector<WrittenRecord> write_records(LetterChunks& chunks, std::uint32_t seed, std::size_t count) {
  std::mt19937 rng(seed);
  const auto below = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  RunWriter writer(chunks);
  std::vector<WrittenRecord> records;
  for (std::size_t k = 0; k < count; ++k) {
    WrittenRecord record;
    const std::size_t size = below(4) == 0 ? below(3000) : below(40);
    for (std::size_t i = 0; i < size; ++i) record.letters += "ACGTN"[below(5)];
    record.runs.push_back(writer.begin());
    std::size_t done = 0;
    while (done < size || below(8) == 0) {
      std::size_t room = 1 + below(below(3) == 0 ? 5000 : 60);
      const std::size_t asked = room;
      std::optional<LetterRun> added;
      char* to = writer.room(room, added);
      EXPECT_GE(room, 1u);
      EXPECT_LE(room, asked);
      if (added) record.runs.push_back(*added);
      // Right after the run's letters, and with its slack inside the run's chunk.
      const LetterRun& run = record.runs.back();
      const auto* chunk = static_cast<const LetterChunks::Chunk*>(run.keep.get());
      EXPECT_EQ(to, run.letters + run.size);
      EXPECT_LE(to + room + kCleanSlack, chunk->bytes + chunk->size);
      const std::size_t letters = std::min(size - done, below(room + 1));
      std::copy_n(record.letters.data() + done, letters, to);
      std::fill_n(to + letters, room - letters + kCleanSlack, '#');
      writer.wrote(letters);
      record.runs.back().size += letters;
      done += letters;
    }
    records.push_back(std::move(record));
  }
  return records;
}

TEST(RunWriter, EveryStretchOfAPatternsLettersLiesInOneRun) {
  for (const std::size_t chunk_bytes :
       {std::size_t{4} * (kRunOverlap + kCleanSlack), std::size_t{1000}, std::size_t{1} << 14}) {
    LetterChunks chunks(0, chunk_bytes);
    const std::vector<WrittenRecord> records =
        write_records(chunks, static_cast<std::uint32_t>(chunk_bytes), 3000);
    std::size_t runs = 0;
    for (const WrittenRecord& record : records) {
      const auto size = static_cast<std::int64_t>(record.letters.size());
      ASSERT_FALSE(record.runs.empty());
      ASSERT_EQ(record.runs.front().from, 0);
      std::int64_t end = 0;
      for (std::size_t i = 0; i < record.runs.size(); ++i) {
        const LetterRun& run = record.runs[i];
        // Each run after the first takes the record's last letters but
        // kRunOverlap of them (all where there are fewer) from the one before.
        if (i > 0) {
          ASSERT_EQ(run.from, end - std::min<std::int64_t>(end, kRunOverlap)) << "run " << i;
        }
        end = run.from + static_cast<std::int64_t>(run.size);
        ASSERT_LE(end, size);
        // Written at the end of all records: nothing wrote over a run held.
        ASSERT_EQ(std::string(run.letters, run.size),
                  record.letters.substr(static_cast<std::size_t>(run.from), run.size))
            << "run " << i << " of a record of " << size;
      }
      ASSERT_EQ(end, size);
      runs += record.runs.size();
    }
    // Small chunks: records go on into new chunks many times, also short ones.
    EXPECT_GT(runs, records.size() + 30) << chunk_bytes;
  }
}

TEST(LetterChunks, ChunksGivenBackAreUsedAgain) {
  for (const std::size_t spare : {std::size_t{0}, std::size_t{2}}) {
    LetterChunks chunks(spare, 4096);
    std::vector<LetterChunks::Held> held;
    for (int i = 0; i < 5; ++i) held.push_back(chunks.take());
    const std::size_t made = chunks.made();
    EXPECT_GE(made, 5u);
    // Taken and let go one at a time, as records pass: no new chunk is made.
    const char* bytes = held.back()->bytes;
    held.clear();
    for (int i = 0; i < 100; ++i) {
      const LetterChunks::Held chunk = chunks.take();
      EXPECT_EQ(chunk->size, 4096u);
      chunk->bytes[4095] = 'x';
      if (i == 0) {
        EXPECT_EQ(chunk->bytes, bytes);  // the last given back comes first
      }
    }
    EXPECT_EQ(chunks.made(), made) << spare;
  }
  EXPECT_THROW(LetterChunks(0, 64), std::invalid_argument);
}

TEST(LetterChunks, FinishedChunksAreNotKept) {
  LetterChunks chunks(0, 4096);
  LetterChunks::Held held = chunks.take();
  chunks.take().reset();
  EXPECT_EQ(chunks.made(), 2u);
  chunks.finish();
  // The free one went at once; one still held stays usable.
  held->bytes[0] = 'x';
  EXPECT_NE(chunks.take()->bytes, nullptr);
  EXPECT_EQ(chunks.made(), 3u);
  // With the pool's thread, what is given back after the end goes too,
  // and a late request is still met.
  LetterChunks ahead(2, 4096);
  std::vector<LetterChunks::Held> many;
  for (int i = 0; i < 6; ++i) many.push_back(ahead.take());
  ahead.finish();
  many.clear();
  EXPECT_NE(ahead.take()->bytes, nullptr);
}

}  // namespace
}  // namespace zelmor::cli
