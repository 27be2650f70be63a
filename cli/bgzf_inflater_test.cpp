#include "cli/bgzf_inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/zlib_streams.h"

namespace zelmor::cli {
namespace {

using test_support::zlib_gunzip;
using test_support::zlib_gzip;

void put16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xff);
  out[at + 1] = static_cast<char>(value >> 8 & 0xff);
}

void append32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
}

// One bgzip block of `data` (at most 64 KB), deflated by zlib.
std::string bgzf_block(const std::string& data, int level = 6) {
  const std::string deflated = test_support::zlib_deflate(data, level, -15);
  std::string block("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0\0\0", 18);
  block += deflated;
  append32(block, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))));
  append32(block, static_cast<std::uint32_t>(data.size()));
  put16(block, 16, static_cast<std::uint32_t>(block.size() - 1));
  return block;
}

const std::string kEndBlock("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0\x1b\0\x03\0\0\0\0\0\0\0\0\0", 28);

std::string sequence_text(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) {
    if (rng() % 50 == 0) text += ">r" + std::to_string(text.size()) + "\n";
    for (int i = 0; i < 60; ++i) text += "ACGTacgtN"[rng() % 9];
    text += '\n';
  }
  text.resize(size);
  return text;
}

// The text in blocks of the sizes given in turn (0 for an empty block).
std::string bgzf_stream(const std::string& text, const std::vector<std::size_t>& sizes, int level = 6) {
  std::string stream;
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    const std::size_t size = std::min(sizes[i % sizes.size()], text.size() - at);
    stream += bgzf_block(text.substr(at, size), level);
    at += size;
  }
  return stream + kEndBlock;
}

struct Outcome {
  std::string bytes;    // given out before the end or the failure
  std::string failure;  // the failure's text; empty at a clean end
};

// How the inflater is given the stream: read on in turn, or read at any place.
enum class Reading { stream, at_place };
constexpr Reading kReadings[] = {Reading::stream, Reading::at_place};
const char* name(Reading reading) { return reading == Reading::stream ? "read in turn" : "read at a place"; }

// Up to `size` bytes of `stream` from `at`, at most `most`; throws `read
// failure` for a read that begins at `fail_after` or past it.
std::size_t read_from(const std::string& stream, void* buffer, std::size_t size, std::size_t at,
                      std::size_t most, std::size_t fail_after) {
  if (at >= fail_after) throw std::runtime_error("read failure");
  if (at >= stream.size()) return 0;
  const std::size_t n = std::min({size, most, stream.size() - at, fail_after - at});
  std::memcpy(buffer, stream.data() + at, n);
  return n;
}

std::unique_ptr<BgzfInflater> make_inflater(Reading reading, const std::string& stream, unsigned threads,
                                            std::size_t most, std::size_t fail_after = std::string::npos) {
  if (reading == Reading::at_place)
    return std::make_unique<BgzfInflater>(
        [&stream, most, fail_after](void* buffer, std::size_t size, std::uint64_t offset) {
          return read_from(stream, buffer, size, static_cast<std::size_t>(offset), most, fail_after);
        },
        threads);
  return std::make_unique<BgzfInflater>(
      [&stream, most, fail_after, at = std::size_t{0}](void* buffer, std::size_t size) mutable {
        const std::size_t n = read_from(stream, buffer, size, at, most, fail_after);
        at += n;
        return n;
      },
      threads);
}

Outcome inflate_all(BgzfInflater& inflater, const std::string& stream) {
  Outcome outcome;
  try {
    for (std::string_view bytes; !(bytes = inflater.view()).empty();) outcome.bytes += bytes;
  } catch (const std::runtime_error& error) {
    outcome.failure = error.what();
  }
  EXPECT_LE(inflater.compressed_read(), stream.size());
  return outcome;
}

// Inflates `stream`, reads giving at most `most` bytes a call; a read
// from `fail_after` on throws `read failure`.
Outcome inflate(const std::string& stream, unsigned threads, std::size_t most,
                std::size_t fail_after = std::string::npos, Reading reading = Reading::stream) {
  const std::unique_ptr<BgzfInflater> inflater = make_inflater(reading, stream, threads, most, fail_after);
  return inflate_all(*inflater, stream);
}

// Where each block of a stream starts.
std::vector<std::size_t> block_starts(const std::string& stream) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < stream.size();
       at +=
       (static_cast<unsigned char>(stream[at + 16]) | static_cast<unsigned char>(stream[at + 17]) << 8) + 1)
    starts.push_back(at);
  return starts;
}

TEST(BgzfInflater, InflatesEveryStreamAsZlibDoes) {
  const std::string text = sequence_text(std::size_t{3} << 19, 1);
  const std::string small = sequence_text(1000, 2);
  const std::string member_text = sequence_text(200000, 3);
  const struct {
    const char* what;
    std::string stream, want;
  } cases[] = {
      {"bgzip's own block size", bgzf_stream(text, {65280}), text},
      {"blocks of every size, empty ones among them",
       bgzf_stream(text, {65536, 0, 1, 30000, 0, 0, 65535, 17}), text},
      {"stored blocks", bgzf_stream(text, {65280}, 0), text},
      {"one short block", bgzf_stream(small, {65536}), small},
      {"only the end block", kEndBlock, ""},
      // A member without the length field: from there the rest is inflated as plain gzip.
      {"a plain gzip member among the blocks",
       bgzf_stream(small, {300}).substr(0, bgzf_stream(small, {300}).size() - 28) +
           zlib_gzip(member_text, 6) + bgzf_stream(text, {65280}),
       small + member_text + text},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(zlib_gunzip(c.stream), c.want) << c.what;  // the case itself is right
    for (const Reading reading : kReadings) {
      for (const unsigned threads : {1u, 3u, 8u}) {
        for (const std::size_t most : {std::size_t{7}, std::size_t{65536}, std::size_t{1} << 20}) {
          if (most == 7 && c.stream.size() > (std::size_t{1} << 20) && threads != 3)
            continue;  // slow, said once
          const Outcome got = inflate(c.stream, threads, most, std::string::npos, reading);
          EXPECT_EQ(got.failure, "") << c.what << ", " << name(reading) << ", " << threads
                                     << " threads, reads of " << most;
          EXPECT_TRUE(got.bytes == c.want)
              << c.what << ", " << name(reading) << ", " << threads << " threads, reads of " << most << ": "
              << got.bytes.size() << " bytes, not " << c.want.size();
        }
      }
    }
  }
}

TEST(BgzfInflater, AStreamWithoutItsEndBlockFailsAfterAllItsBytes) {
  // Cut short at a block's end, which zlib takes for a whole stream.
  const std::string text = sequence_text(std::size_t{3} << 18, 9);
  const std::string whole = bgzf_stream(text, {40000});
  const std::string cut = whole.substr(0, whole.size() - kEndBlockBytes);
  // An empty block that is not the end block's bytes (stored, not fixed codes).
  const std::string other_empty = cut + bgzf_block("", 0);
  for (const auto& [what, stream] :
       {std::pair{"no end block", cut}, {"another empty block last", other_empty}}) {
    ASSERT_EQ(zlib_gunzip(stream), text) << what;
    for (const Reading reading : kReadings) {
      for (const unsigned threads : {1u, 4u}) {
        const Outcome got = inflate(stream, threads, 65536, std::string::npos, reading);
        EXPECT_EQ(got.failure, kNoBgzfEndBlock)
            << what << ", " << name(reading) << ", " << threads << " threads";
        EXPECT_TRUE(got.bytes == text)
            << what << ", " << name(reading) << ": " << got.bytes.size() << " bytes";
      }
    }
  }
}

TEST(BgzfInflater, DamageFailsWhereZlibFailsAfterOnlyTrueBytes) {
  const std::string text = sequence_text(std::size_t{1} << 20, 4);
  const std::string stream = bgzf_stream(text, {50000});
  // Where each block starts, so that damage lands in every part of one.
  const std::vector<std::size_t> starts = block_starts(stream);
  const std::size_t middle = starts[starts.size() / 2];
  const std::size_t middle_end = starts[starts.size() / 2 + 1];
  std::vector<std::pair<std::string, std::string>> damaged;
  const auto flip = [&](const char* what, std::size_t at) {
    std::string bad = stream;
    bad[at] = static_cast<char>(bad[at] ^ 0x40);
    damaged.emplace_back(what, bad);
  };
  flip("a deflated byte", middle + 100);
  flip("the CRC-32", middle_end - 8);
  flip("the size", middle_end - 4);
  flip("the size of the first block", starts[1] - 3);
  flip("the magic", middle);
  damaged.emplace_back("bytes after the end", stream + "not gzip");
  damaged.emplace_back("bytes between blocks", stream.substr(0, middle) + "xy" + stream.substr(middle));
  damaged.emplace_back("a size over 64 KB", [&] {
    std::string bad = stream;
    bad[middle_end - 2] = 1;  // 65536 more
    return bad;
  }());
  for (std::size_t cut = 1; cut < stream.size(); cut += 9973)
    damaged.emplace_back("cut", stream.substr(0, cut));
  for (const std::size_t cut : {middle + 5, middle + 17, middle + 18, middle_end - 1, middle_end})
    damaged.emplace_back("cut at a block's end or inside its header", stream.substr(0, cut));
  for (const auto& [what, bad] : damaged) {
    const std::optional<std::string> want = zlib_gunzip(bad);
    // A stream zlib takes whole that was cut at a block's end lacks its end block.
    const bool cut_at_end = bad.size() < kEndBlockBytes ||
                            bad.compare(bad.size() - kEndBlockBytes, kEndBlockBytes, kEndBlock) != 0;
    for (const Reading reading : kReadings) {
      for (const unsigned threads : {1u, 4u}) {
        const Outcome got = inflate(bad, threads, 65536, std::string::npos, reading);
        if (want) {
          EXPECT_EQ(got.failure, cut_at_end ? kNoBgzfEndBlock : "")
              << what << ", " << name(reading) << ", " << bad.size() << " bytes";
          EXPECT_TRUE(got.bytes == *want) << what << ", " << name(reading);
        } else {
          EXPECT_EQ(got.failure, "corrupt or truncated compressed data")
              << what << ", " << name(reading) << ", " << bad.size() << " bytes";
          EXPECT_EQ(text.compare(0, got.bytes.size(), got.bytes), 0)
              << what << ", " << name(reading) << ": bytes that are not the text";
        }
      }
    }
  }
}

TEST(BgzfInflater, ALengthFieldThatMissesTheBlockFails) {
  // zlib reads past the field; a bgzip reader finds its blocks by it alone.
  const std::string text = sequence_text(200000, 5);
  for (const int change : {-1, 1, 1000}) {
    std::string bad = bgzf_stream(text, {50000});
    const std::uint32_t size = static_cast<unsigned char>(bad[16]) | static_cast<unsigned char>(bad[17]) << 8;
    put16(bad, 16, static_cast<std::uint32_t>(static_cast<int>(size) + change));
    for (const Reading reading : kReadings)
      EXPECT_EQ(inflate(bad, 3, 65536, std::string::npos, reading).failure,
                "corrupt or truncated compressed data")
          << change << ", " << name(reading);
  }
}

TEST(BgzfInflater, AReadFailureComesAfterTheBytesReadBeforeIt) {
  const std::string text = sequence_text(std::size_t{2} << 20, 6);
  const std::string stream = bgzf_stream(text, {65280});
  for (const std::size_t fail_after :
       {std::size_t{0}, std::size_t{100}, stream.size() / 2, stream.size() - 1}) {
    for (const Reading reading : kReadings) {
      const Outcome got = inflate(stream, 4, 65536, fail_after, reading);
      EXPECT_EQ(got.failure, "read failure") << fail_after << ", " << name(reading);
      EXPECT_EQ(text.compare(0, got.bytes.size(), got.bytes), 0) << fail_after << ", " << name(reading);
      // Every whole block read before the failure is given out.
      EXPECT_GE(got.bytes.size() + 2 * 65280, fail_after * text.size() / stream.size())
          << fail_after << ", " << name(reading);
    }
  }
}

TEST(BgzfInflater, StopsWhenLeftBeforeTheEnd) {
  const std::string text = sequence_text(std::size_t{4} << 20, 7);
  const std::string stream = bgzf_stream(text, {65280});
  for (const Reading reading : kReadings) {
    for (const unsigned threads : {1u, 8u}) {
      const std::unique_ptr<BgzfInflater> inflater =
          make_inflater(reading, stream, threads, std::string::npos);
      EXPECT_FALSE(inflater->view().empty()) << name(reading);
      // The destructor stops the cutting and the workers with runs still in flight.
    }
  }
}

TEST(BgzfInflater, TheReaderFinishesARunWhoseWorkerIsHeldUp) {
  // Runs are cut of 1, 2, 4 and 8 blocks, all four before anything is read
  // (four in flight with four threads); the worker that takes the third
  // is held up in its first block until the reader has taken another of
  // the same run, which it must, rather than wait for that worker.
  const std::string text = sequence_text(std::size_t{1} << 20, 8);
  const std::string clean = bgzf_stream(text, {65280});
  const std::vector<std::size_t> starts = block_starts(clean);
  ASSERT_GT(starts.size(), 8u);
  const std::size_t held = starts[3], last = starts[6];  // the third run's first and last block
  const struct {
    const char* what;
    std::size_t damaged;  // the block whose CRC-32 is spoilt, or npos
  } cases[] = {{"no damage", std::string::npos},
               {"damage in the block held up", held},
               {"damage in a block the reader takes", last}};
  for (const auto& c : cases) {
    std::string stream = clean;
    if (c.damaged != std::string::npos) {
      const std::size_t crc = std::find(starts.begin(), starts.end(), c.damaged)[1] - 8;
      stream[crc] = static_cast<char>(stream[crc] ^ 1);
    }
    const std::thread::id reader = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool worker_held = false, reader_took = false;
    BgzfInflater inflater(
        [&](void* buffer, std::size_t size, std::uint64_t offset) {
          const bool own_thread = std::this_thread::get_id() == reader;
          // A block's bytes are read whole, from its start.
          const auto block = std::find(starts.begin(), starts.end(), offset);
          if (block != starts.end() && block + 1 != starts.end() && size == block[1] - *block) {
            std::unique_lock lock(mutex);
            if (offset == held && !own_thread) {
              worker_held = true;
              changed.notify_all();
              changed.wait_for(lock, std::chrono::seconds(5), [&] { return reader_took; });
            } else if (offset > held && offset <= last && own_thread) {
              reader_took = true;
              changed.notify_all();
            }
          }
          return read_from(stream, buffer, size, static_cast<std::size_t>(offset), size, std::string::npos);
        },
        4);
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return worker_held; })) << c.what;
    }
    const Outcome got = inflate_all(inflater, stream);
    EXPECT_TRUE(reader_took) << c.what << ": the reader waited for the worker held up";
    if (c.damaged == std::string::npos) {
      EXPECT_EQ(got.failure, "") << c.what;
      EXPECT_TRUE(got.bytes == text) << c.what;
    } else {
      EXPECT_EQ(got.failure, "corrupt or truncated compressed data") << c.what;
      // Only the blocks before the damaged one are given out.
      const std::size_t before =
          static_cast<std::size_t>(std::find(starts.begin(), starts.end(), c.damaged) - starts.begin());
      EXPECT_EQ(got.bytes, text.substr(0, before * 65280)) << c.what;
    }
  }
}

TEST(BgzfInflater, TellsTheEndBlock) {
  EXPECT_TRUE(is_bgzf_end_block(reinterpret_cast<const unsigned char*>(kEndBlock.data()), kEndBlock.size()));
  std::string other = kEndBlock;
  other[20] = 1;
  EXPECT_FALSE(is_bgzf_end_block(reinterpret_cast<const unsigned char*>(other.data()), other.size()));
  EXPECT_FALSE(is_bgzf_end_block(reinterpret_cast<const unsigned char*>(kEndBlock.data()), 27));
}

}  // namespace
}  // namespace zelmor::cli
