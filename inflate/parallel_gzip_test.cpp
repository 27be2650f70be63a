#include "inflate/parallel_gzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/zlib_streams.h"

namespace zelmor {
namespace {

using test_support::zlib_gunzip;
using test_support::zlib_gzip;

enum class Taking { reads, views };

// The parallel inflater's reading, fed in uneven pieces: the bytes, or
// nothing when it throws kCorruptGzip. Taken with read or with view, each
// of up to `reads` bytes.
std::optional<std::string> parallel_gunzip(
    const std::string& stream, unsigned threads, std::size_t chunk,
    ParallelGzipInflater::Stats* stats = nullptr, std::size_t reads = 70001,
    ParallelGzipInflater::Workers workers = ParallelGzipInflater::Workers::ordinary,
    Taking taking = Taking::reads) {
  std::size_t at = 0, turn = 0;
  ParallelGzipInflater inflater(
      [&](void* buffer, std::size_t size) {
        const std::size_t n = std::min({size, stream.size() - at, std::size_t{1000} + 7919 * (turn++ % 5)});
        std::memcpy(buffer, stream.data() + at, n);
        at += n;
        return n;
      },
      threads, chunk, workers);
  std::string out;
  std::vector<char> buffer(reads);
  const auto take = [&] {
    if (taking == Taking::reads) return inflater.read(buffer.data(), buffer.size());
    const std::span<const std::uint8_t> bytes = inflater.view(reads);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return bytes.size();
  };
  try {
    while (const std::size_t n = take()) {
      EXPECT_LE(n, buffer.size());
      if (taking == Taking::reads) out.append(buffer.data(), n);
    }
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), kCorruptGzip);
    return std::nullopt;
  }
  EXPECT_EQ(take(), 0u) << "the end stays the end";
  if (stats) *stats = inflater.stats();
  return out;
}

std::string dna(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text.push_back("ACGTacgt"[random() % 8]);
    if (i % 60 == 59) text.push_back('\n');
  }
  return text;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Long repeats at distances up to the whole window, across chunk starts.
std::string long_repeats(std::size_t n, unsigned seed) {
  const std::string unit = dna(30000, seed) + random_bytes(2000, seed);
  std::string text;
  std::mt19937 random(seed);
  while (text.size() < n) text += unit.substr(random() % 1000, 20000 + random() % 12000);
  return text;
}

// Repeats only a few bytes back: nothing reaches far into the window.
std::string near_repeats(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; text.size() < n; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
  return text;
}

// Runs of a short random unit at every distance from 1 to 40 and of every
// length up to a few hundred: matches that overlap their source, copied in
// wide steps or not, across the edges of those steps and of chunks.
std::string short_distances(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < n) {
    const std::size_t distance = 1 + random() % 40, length = 3 + random() % 300;
    std::string unit;
    for (std::size_t i = 0; i < distance; ++i) unit.push_back(static_cast<char>("ACGTN\n"[random() % 6]));
    for (std::size_t i = 0; i < distance + length; ++i) text.push_back(unit[i % distance]);
  }
  return text;
}

struct Case {
  const char* name;
  std::string stream;
  std::string data;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  const std::string text = dna(400000, 1), binary = random_bytes(300000, 2),
                    repeats = long_repeats(600000, 3);
  for (const int level : {1, 6, 9}) {
    all.push_back({"dna", zlib_gzip(text, level), text});
    all.push_back({"binary", zlib_gzip(binary, level), binary});
    all.push_back({"long repeats", zlib_gzip(repeats, level), repeats});
  }
  all.push_back({"fixed Huffman", zlib_gzip(text, 6, Z_FIXED), text});
  all.push_back({"stored", zlib_gzip(text, 0), text});
  all.push_back({"stored binary", zlib_gzip(binary, 0), binary});
  all.push_back({"near repeats only", zlib_gzip(near_repeats(500000), 6), near_repeats(500000)});
  const std::string runs = short_distances(300000, 13);
  all.push_back({"short distances", zlib_gzip(runs, 9), runs});
  all.push_back({"short distances, fixed Huffman", zlib_gzip(runs, 1, Z_FIXED), runs});
  all.push_back({"empty member", zlib_gzip("", 6), ""});
  all.push_back({"tiny member", zlib_gzip("A", 6), "A"});
  const std::string several = zlib_gzip(text.substr(0, 100000), 6) + zlib_gzip("", 1) +
                              zlib_gzip("ACGT\n", 9) + zlib_gzip(binary.substr(0, 50000), 0) +
                              zlib_gzip(repeats.substr(0, 200000), 1);
  all.push_back({"several members", several,
                 text.substr(0, 100000) + "ACGT\n" + binary.substr(0, 50000) + repeats.substr(0, 200000)});
  // A stretch decoded in turn stops at its size limit where the output is
  // a thousand times the input: here at the end of a first member, well
  // before its chunk's end; the rest of that chunk is decoded in turn too.
  const std::string run(400000, 'N');
  all.push_back(
      {"a run first", zlib_gzip(run, 6) + zlib_gzip(text.substr(0, 50000), 6), run + text.substr(0, 50000)});
  // Compressed bytes inside: their block headers are false block starts.
  const std::string inner = zlib_gzip(text, 6) + zlib_gzip(repeats, 1);
  all.push_back({"compressed data stored", zlib_gzip(inner, 0), inner});
  all.push_back({"compressed data compressed", zlib_gzip(inner, 9), inner});
  return all;
}

TEST(ParallelGzip, GivesTheBytesOnEveryChunkSizeAndThreadCount) {
  for (const Case& c : cases()) {
    for (const std::size_t chunk :
         {std::size_t{700}, std::size_t{4096}, std::size_t{65536}, std::size_t{1} << 20}) {
      for (const unsigned threads : {0u, 1u, 3u, 8u}) {
        const std::optional<std::string> out = parallel_gunzip(c.stream, threads, chunk);
        ASSERT_TRUE(out.has_value()) << c.name << ", chunk " << chunk << ", " << threads << " threads";
        ASSERT_TRUE(*out == c.data) << c.name << ", chunk " << chunk << ", " << threads << " threads";
      }
    }
  }
}

TEST(ParallelGzip, ViewsGiveTheBytesOfReads) {
  for (const Case& c : cases()) {
    for (const std::size_t chunk : {std::size_t{4096}, std::size_t{1} << 20}) {
      for (const unsigned threads : {0u, 3u}) {
        for (const std::size_t most : {std::size_t{1}, std::size_t{70001}}) {
          if (most == 1 && c.data.size() > 200000) continue;  // a byte at a time: the small cases
          const std::optional<std::string> out =
              parallel_gunzip(c.stream, threads, chunk, nullptr, most,
                              ParallelGzipInflater::Workers::ordinary, Taking::views);
          ASSERT_TRUE(out.has_value()) << c.name << ", chunk " << chunk << ", " << threads << " threads";
          ASSERT_TRUE(*out == c.data)
              << c.name << ", chunk " << chunk << ", " << threads << " threads, views of " << most;
        }
      }
    }
  }
  // A failure reaches a view as it reaches a read.
  const std::string stream = zlib_gzip(long_repeats(300000, 5), 6);
  for (const std::size_t cut : {std::size_t{11}, stream.size() / 2, stream.size() - 1})
    EXPECT_FALSE(parallel_gunzip(stream.substr(0, cut), 4, 4096, nullptr, 70001,
                                 ParallelGzipInflater::Workers::ordinary, Taking::views)
                     .has_value())
        << "cut at " << cut;
  std::string bad = stream;
  bad[bad.size() - 6] ^= 1;  // the CRC-32
  EXPECT_FALSE(
      parallel_gunzip(bad, 4, 4096, nullptr, 70001, ParallelGzipInflater::Workers::ordinary, Taking::views)
          .has_value());
}

// Once every chunk is decoded, or the decoding failed, the inflater tells
// it, once, and before the reader meets the end or that failure; asked
// after that, at once. A failure the reader finds itself (a checksum, a
// chunk's markers) may come first: then it is told once at most.
TEST(ParallelGzip, TellsOnceEveryChunkIsDecoded) {
  const std::string stream = zlib_gzip(dna(400000, 14), 6);
  std::string bad = stream, wrong_crc = stream;
  bad[bad.size() / 2] ^= 0x55;
  wrong_crc[wrong_crc.size() - 8] ^= 1;
  struct Told {
    const char* what;
    std::string stream;
    bool whole, by_decoding;
  };
  for (const Told& c : {Told{"whole", stream, true, true},
                        Told{"cut short", stream.substr(0, stream.size() / 2), false, true},
                        Told{"wrong CRC-32", wrong_crc, false, false}, Told{"corrupt", bad, false, false}}) {
    for (const unsigned threads : {0u, 3u}) {
      std::size_t at = 0;
      ParallelGzipInflater inflater(
          [&](void* buffer, std::size_t size) {
            const std::size_t n = std::min({size, c.stream.size() - at, std::size_t{5000}});
            std::memcpy(buffer, c.stream.data() + at, n);
            at += n;
            return n;
          },
          threads, 4096);
      std::atomic<int> told = 0;
      inflater.when_decoded([&] { ++told; });
      std::vector<char> buffer(65536);
      bool failed = false;
      try {
        while (inflater.read(buffer.data(), buffer.size()) != 0) {
        }
      } catch (const std::runtime_error&) {
        failed = true;
      }
      EXPECT_EQ(failed, !c.whole) << c.what << ", " << threads << " threads";
      if (!c.by_decoding) {
        EXPECT_LE(told, 1) << c.what << ", " << threads << " threads";
        continue;
      }
      EXPECT_EQ(told, 1) << c.what << ", " << threads << " threads";
      inflater.when_decoded([&] { ++told; });
      EXPECT_EQ(told, 2) << c.what << ", " << threads << " threads";
    }
  }
}

TEST(ParallelGzip, DecodesMostChunksOnWorkers) {
  // Block starts are found and confirmed, so the work is shared out; a
  // stored stream's chunks start inside stored blocks. Which chunks a worker
  // begins depends on the machine's load (a chunk no worker has begun by its
  // turn is decoded in turn, "unclaimed"), so the check is on the chunks the
  // workers did begin: all but about one in five started where the stream's
  // own decoding arrived, one chunk of slack for a machine busy enough that
  // workers began only a handful.
  const auto mostly_confirmed = [](const ParallelGzipInflater::Stats& stats) {
    return 4 * stats.serial <= stats.parallel + 1;
  };
  for (const int level : {0, 1, 6, 9}) {
    const std::string text = dna(2000000, 4);
    ParallelGzipInflater::Stats stats;
    ASSERT_EQ(parallel_gunzip(zlib_gzip(text, level), 4, 65536, &stats), text);
    EXPECT_TRUE(mostly_confirmed(stats))
        << "level " << level << ": " << stats.parallel << " confirmed, " << stats.serial << " not";
  }
  // Workers at the lowest priority do the same work.
  const std::string text = dna(1000000, 12);
  ParallelGzipInflater::Stats stats;
  ASSERT_EQ(
      parallel_gunzip(zlib_gzip(text, 6), 4, 65536, &stats, 70001, ParallelGzipInflater::Workers::background),
      text);
  EXPECT_TRUE(mostly_confirmed(stats)) << stats.parallel << " confirmed, " << stats.serial << " not";
  // With no worker, no chunk is ever begun ahead: every one is decoded in
  // its turn by the thread that needs it.
  const std::string stream = zlib_gzip(text, 6);
  ASSERT_EQ(parallel_gunzip(stream, 0, 65536, &stats), text);
  EXPECT_EQ(stats.parallel + stats.serial, 0u);
  EXPECT_EQ(stats.unclaimed, (stream.size() + 65535) / 65536);
}

TEST(ParallelGzip, ReadsOfAFewBytesGiveTheSameBytes) {
  // Across the parts of every stretch (16-bit symbols resolved, then bytes).
  const std::string text = long_repeats(200000, 11);
  for (const std::size_t reads : {std::size_t{1}, std::size_t{7}, std::size_t{4096}})
    EXPECT_TRUE(parallel_gunzip(zlib_gzip(text, 6) + zlib_gzip("ACGT", 1), 3, 4096, nullptr, reads) ==
                text + "ACGT")
        << reads << "-byte reads";
}

TEST(ParallelGzip, CutShortIsAnErrorEverywhere) {
  const std::string text = long_repeats(300000, 5);
  for (const std::string& stream : {zlib_gzip(text, 6), zlib_gzip(text, 0)}) {
    std::vector<std::size_t> cuts = {0, 1, 2, 9, 10, 11, 100};
    for (std::size_t at = 1000; at < stream.size(); at += 997) cuts.push_back(at);
    for (std::size_t back = 1; back <= 12; ++back) cuts.push_back(stream.size() - back);
    for (const std::size_t cut : cuts)
      EXPECT_FALSE(parallel_gunzip(stream.substr(0, cut), 4, 4096).has_value()) << "cut at " << cut;
  }
  // Between two members the stream may end; a member begun is not an end.
  const std::string two = zlib_gzip("ACGT", 6) + zlib_gzip(text, 6);
  EXPECT_EQ(parallel_gunzip(two.substr(0, zlib_gzip("ACGT", 6).size()), 4, 4096), "ACGT");
  EXPECT_FALSE(parallel_gunzip(two.substr(0, zlib_gzip("ACGT", 6).size() + 5), 4, 4096).has_value());
}

TEST(ParallelGzip, WrongChecksumOrSizeIsAnError) {
  const std::string text = dna(300000, 6);
  const std::string good = zlib_gzip(text, 6);
  for (const std::size_t from_end : {8u, 5u, 4u, 1u}) {  // CRC-32 bytes, then ISIZE bytes
    std::string bad = good;
    bad[bad.size() - from_end] ^= 0x10;
    EXPECT_FALSE(parallel_gunzip(bad, 4, 4096).has_value()) << from_end << " bytes from the end";
  }
  // In the first of two members.
  std::string two = good + zlib_gzip("ACGT", 6);
  two[good.size() - 2] ^= 1;
  EXPECT_FALSE(parallel_gunzip(two, 4, 4096).has_value());
}

TEST(ParallelGzip, TrailingBytesAreAnError) {
  const std::string good = zlib_gzip(dna(10000, 7), 6);
  for (const std::string& tail : {std::string(1, '\0'), std::string("\x1f\x8b"), std::string(20, 'x')})
    EXPECT_FALSE(parallel_gunzip(good + tail, 4, 700).has_value());
}

TEST(ParallelGzip, AFlippedByteGivesZlibsOutcome) {
  const std::string text = long_repeats(200000, 8);
  const std::string good = zlib_gzip(text, 6) + zlib_gzip(text.substr(0, 5000), 1);
  std::mt19937 random(9);
  for (int trial = 0; trial < 150; ++trial) {
    std::string bad = good;
    const std::size_t at = trial < 20 ? static_cast<std::size_t>(trial) : random() % bad.size();
    bad[at] = static_cast<char>(bad[at] ^ (1 << (random() % 8)));
    const std::optional<std::string> expected = zlib_gunzip(bad);
    const std::optional<std::string> actual = parallel_gunzip(bad, 3, 4096);
    ASSERT_EQ(actual.has_value(), expected.has_value()) << "byte " << at;
    if (expected) {
      EXPECT_TRUE(*actual == *expected) << "byte " << at;
    }
  }
}

TEST(ParallelGzip, NotGzipIsAnError) {
  for (const std::string& bytes : {std::string(), std::string("ACGT\n"), std::string("\x1f\x8b\x07\x00", 4)})
    EXPECT_FALSE(parallel_gunzip(bytes, 2, 700).has_value());
}

TEST(ParallelGzip, AReadFailureReachesTheReader) {
  const std::string stream = zlib_gzip(dna(300000, 10), 6);
  std::size_t at = 0;
  ParallelGzipInflater inflater(
      [&](void* buffer, std::size_t size) -> std::size_t {
        if (at > stream.size() / 2) throw std::runtime_error("Input/output error");
        const std::size_t n = std::min(size, std::size_t{4096});
        std::memcpy(buffer, stream.data() + at, n);
        at += n;
        return n;
      },
      4, 4096);
  std::vector<char> buffer(65536);
  EXPECT_THROW(
      {
        while (inflater.read(buffer.data(), buffer.size()) != 0) {
        }
      },
      std::runtime_error);
}

}  // namespace
}  // namespace zelmor
