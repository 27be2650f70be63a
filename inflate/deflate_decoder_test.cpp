#include "inflate/deflate_decoder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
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

// A gzip member deflated by zlib piece by piece, each piece's block ended
// after it (a sync flush, so that the next block begins at a byte): the
// stream, and where each piece's first block begins, in bits.
std::string gzip_in_pieces(const std::vector<std::string>& pieces, std::vector<std::uint64_t>& starts) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out;
  std::vector<char> buffer(1 << 16);
  const auto pump = [&](const std::string& text, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in != 0);
  };
  for (const std::string& piece : pieces) {
    starts.push_back(std::uint64_t{out.size()} * 8);
    pump(piece, Z_SYNC_FLUSH);
  }
  pump("", Z_FINISH);
  deflateEnd(&z);
  return out;
}

TEST(DeflateDecoder, EveryBlockStartZlibWritesPassesTheHeaderTests) {
  // A false rejection costs a chunk its worker; the search must find every
  // dynamic block, and every stored block whose header is at a byte's start
  // (the only ones it looks for), whatever code-length code zlib chose.
  std::mt19937 random(17);
  std::string dna_text, binary, two;
  for (int i = 0; i < 300000; ++i) dna_text.push_back("ACGTacgtN\n"[random() % 10]);
  for (int i = 0; i < 100000; ++i) binary.push_back(static_cast<char>(random()));
  for (int i = 0; i < 100000; ++i) two.push_back("AC"[random() % 2]);
  // Pieces of every size, each ended by a flush: many blocks, from one
  // symbol's worth to whole runs, many beginning at a byte's start.
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < dna_text.size();) {
    const std::size_t n = 1 + random() % 3000;
    pieces.push_back(dna_text.substr(at, n));
    at += n;
  }
  std::vector<std::uint64_t> unused;
  const std::vector<std::string> streams = {
      test_support::zlib_gzip(dna_text, 6),
      test_support::zlib_gzip(dna_text, 1),
      test_support::zlib_gzip(binary, 9),
      test_support::zlib_gzip(binary, 0),
      test_support::zlib_gzip(two, 9),  // a code-length code of few lengths
      test_support::zlib_gzip(std::string(50000, 'N') + "A", 9),
      test_support::zlib_gzip(dna_text, 6, Z_HUFFMAN_ONLY),
      test_support::zlib_gzip(dna_text, 6, Z_RLE),
      test_support::zlib_gzip(dna_text, 6, Z_FILTERED),
      test_support::zlib_gzip(dna_text, 6, Z_FIXED),
      gzip_in_pieces(pieces, unused),
  };
  std::size_t dynamic = 0, stored = 0;
  for (const std::string& stream : streams) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream.data());
    Bytes out;
    std::vector<MemberEnd> ends;
    Point at{0, Next::header};
    for (;;) {
      // One block (or the member header) at a time, to the next boundary.
      const DecodeResult step =
          decode(data, stream.size(), true, at, at.bit + 1, std::size_t{1} << 30, 0, out, ends);
      ASSERT_NE(step.stop, Stop::corrupt);
      ASSERT_NE(step.stop, Stop::ran_out);
      if (step.stop == Stop::ended) break;
      at = step.end;
      if (at.next != Next::block) continue;
      const unsigned type = (data[at.bit / 8] | unsigned{data[at.bit / 8 + 1]} << 8) >> (at.bit % 8 + 1) & 3;
      if (type == 2) {
        ++dynamic;
        EXPECT_TRUE(may_start_dynamic_block(data, stream.size(), at.bit))
            << "dynamic block at bit " << at.bit;
      } else if (type == 0 && at.bit % 8 == 0) {
        ++stored;
        EXPECT_TRUE(may_start_stored_block(data, stream.size(), at.bit / 8)) << "stored block at " << at.bit;
      } else {
        continue;
      }
      EXPECT_EQ(next_possible_block(data, stream.size(), at.bit, at.bit + 1), at.bit)
          << "block at " << at.bit;
    }
  }
  EXPECT_GT(dynamic, 100u);
  EXPECT_GT(stored, 10u);
}

TEST(DeflateDecoder, ACodeLengthCodeMustFillTheCodeSpaceExactly) {
  // A dynamic header (HLIT and HDIST 0) with the given code-length code
  // lengths, in their stored order.
  const auto header = [](const std::vector<unsigned>& lengths) {
    std::vector<std::uint8_t> bytes(16);
    std::size_t at = 0;
    const auto put = [&](unsigned value, unsigned bits) {
      for (unsigned i = 0; i < bits; ++i, ++at)
        bytes[at / 8] |= static_cast<std::uint8_t>(((value >> i) & 1) << (at % 8));
    };
    put(0, 1);
    put(2, 2);
    put(0, 5);
    put(0, 5);
    put(static_cast<unsigned>(lengths.size() - 4), 4);
    for (const unsigned length : lengths) put(length, 3);
    return bytes;
  };
  const struct {
    std::vector<unsigned> lengths;
    bool complete;
  } codes[] = {
      {{1, 1, 0, 0}, true},
      {{2, 2, 2, 2}, true},
      {{0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7}, true},
      {{1, 2, 3, 0}, false},              // short of the space
      {{1, 1, 1, 0}, false},              // over it
      {{1, 1, 1, 1, 1, 1, 0, 0}, false},  // far over it, in the first four alone
      {{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const auto& code : codes) {
    const std::vector<std::uint8_t> bytes = header(code.lengths);
    EXPECT_EQ(may_start_dynamic_block(bytes.data(), bytes.size(), 0), code.complete) << code.lengths.size();
    EXPECT_EQ(next_possible_block(bytes.data(), bytes.size(), 0, 1), code.complete ? 0u : 1u);
  }
}

TEST(DeflateDecoder, TurnsToBytesAtTheFirstBlockEndWhoseWindowHoldsNoMarker) {
  // Decoded from the second piece on, with the first unknown: its copy of
  // bytes of the first piece is markers, and the letters after it (other
  // bytes, which no match from those reaches) none. Blocks end at every
  // place around 32 KB past the copy, and the decoding is to stop at the
  // first where the last 32 KB hold no marker.
  std::mt19937 random(21);
  std::string before;
  for (int i = 0; i < 1000; ++i) before.push_back(static_cast<char>(0x80 + random() % 128));
  std::vector<std::string> pieces = {before, before.substr(100, 40)};
  std::string letters;
  for (int i = 0; i < 32768 - 30; ++i) letters.push_back("acgt"[random() % 4]);
  pieces.push_back(letters);
  for (int i = 0; i < 60; ++i) pieces.push_back(std::string(1, "acgt"[random() % 4]));
  pieces.push_back(letters.substr(0, 20000));  // matches across the turn
  std::vector<std::uint64_t> starts;
  const std::string stream = gzip_in_pieces(pieces, starts);
  const auto* data = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::string after;
  for (std::size_t i = 1; i < pieces.size(); ++i) after += pieces[i];

  Symbols head;
  std::vector<MemberEnd> ends;
  const DecodeResult turn = decode(data, stream.size(), true, {starts[1], Next::block}, ~std::uint64_t{0},
                                   std::size_t{1} << 30, -kWindow, head, ends, true);
  ASSERT_EQ(turn.stop, Stop::reached);
  ASSERT_TRUE(turn.clean);
  std::size_t last_marker = head.size();
  for (std::size_t i = 0; i < head.size(); ++i)
    if (head[i] >= kMarkerBase) last_marker = i;
  ASSERT_LT(last_marker, head.size()) << "the copy is made of markers";
  EXPECT_EQ(head.size(), last_marker + 1 + static_cast<std::size_t>(kWindow));

  // The rest into bytes after the head's last 32 KB, and the head resolved
  // from the first piece: the second piece on.
  std::vector<std::uint8_t> window(
      before.end() - kWindow < before.begin() ? before.begin() : before.end() - kWindow, before.end());
  std::vector<std::uint8_t> resolved(head.size());
  ASSERT_TRUE(resolve_markers(head.data(), head.size(), resolved.data(), window.data(), window.size()));
  Bytes tail(resolved.end() - kWindow, resolved.end());
  const DecodeResult rest =
      decode(data, stream.size(), true, turn.end, ~std::uint64_t{0}, std::size_t{1} << 30, 0, tail, ends);
  ASSERT_EQ(rest.stop, Stop::ended);
  ASSERT_EQ(ends.size(), 1u);
  const std::string decoded =
      std::string(resolved.begin(), resolved.end()) + std::string(tail.begin() + kWindow, tail.end());
  EXPECT_TRUE(decoded == after);
}

}  // namespace
}  // namespace zelmor::inflate
